# Word frequency: fold case, split on non-letters, count, sort by count.
import re, sys
sep = re.compile(rb'[^a-z]+')
c = {}
with open(sys.argv[1], 'rb') as fh:
    for line in fh:
        for w in sep.split(line.lower()):
            if w:
                c[w] = c.get(w, 0) + 1
out = sys.stdout.buffer
for w in sorted(c, key=lambda k: (-c[k], k)):
    out.write(b'%d %s\n' % (c[w], w))
