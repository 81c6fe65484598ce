# Recursive function: naive Fibonacci, repeated.
import sys
def fib(k):
    if k < 2:
        return k
    return fib(k - 1) + fib(k - 2)
t = 0
for r in range(int(sys.argv[1])):
    t += fib(18)
print("%.0f" % t)
