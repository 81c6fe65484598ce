# CSV selection: split each line at commas, keep the shipped orders of 50
# or more, print id, customer and value; sum by region, count customers.
import sys
count = {}
total = {}
seen = set()
out = sys.stdout.buffer
with open(sys.argv[1], 'rb') as fh:
    for line in fh:
        f = line.rstrip(b'\n').split(b',')
        if f[7] != b'shipped' or int(f[5]) < 50:
            continue
        v = int(f[5]) * int(f[6])
        out.write(b'%s,%s,%d\n' % (f[0], f[2], v))
        r = f[3]
        count[r] = count.get(r, 0) + 1
        total[r] = total.get(r, 0) + v
        seen.add(f[2])
for r in sorted(count):
    out.write(b'%s %d %d\n' % (r, count[r], total[r]))
out.write(b'customers %d\n' % len(seen))
