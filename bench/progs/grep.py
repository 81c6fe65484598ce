# Grep-like filter: print the server errors and the v2 API posts.
import re, sys
pat = re.compile(rb' 5[0-9][0-9] |POST /api/v2/')
out = sys.stdout.buffer
with open(sys.argv[1], 'rb') as fh:
    for line in fh:
        if pat.search(line):
            out.write(line)
