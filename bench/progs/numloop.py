# Numeric loop: integer arithmetic kept below 2**31.
import sys
n = int(sys.argv[1])
t = 0
for i in range(n):
    t = (t + (i % 1000) * (i % 997)) % 1000000007
print("%.0f" % t)
