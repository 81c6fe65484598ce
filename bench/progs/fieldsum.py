# Bytes and requests per host: split each log line, sum into dicts.
import sys
count = {}
nbytes = {}
with open(sys.argv[1], 'rb') as fh:
    for line in fh:
        f = line.split(b' ')
        h = f[2]
        count[h] = count.get(h, 0) + 1
        nbytes[h] = nbytes.get(h, 0) + int(f[6])
out = sys.stdout.buffer
for h in sorted(count):
    out.write(b'%s %d %d\n' % (h, count[h], nbytes[h]))
