# A large hash: n keys stored, then every one read back.
import sys
n = int(sys.argv[1])
h = {}
for i in range(n):
    h["k%d" % i] = i
t = 0
for i in range(n):
    t += h["k%d" % i]
print("%.0f" % t)
