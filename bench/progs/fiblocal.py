# Recursion in one statement: naive Fibonacci whose two calls and the
# choice between them are one return, fib(d) repeated r times.
import sys
def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)
d, r = int(sys.argv[1]), int(sys.argv[2])
t = 0
for i in range(r):
    t += fib(d)
print("%.0f" % t)
