# String building with +=, restarted before a text reaches 64 KB.
import sys
n = int(sys.argv[1])
s = ''
total = 0
pieces = 0
for i in range(n):
    s += "ab" + str(i % 10)
    s += '-'
    if len(s) >= 60000:
        total += len(s)
        pieces += 1
        s = ''
total += len(s)
print("%.0f %d %s" % (total, pieces, s[:20]))
