# Sed-like substitution over every line: mask numbers, rename a method.
import re, sys
num = re.compile(rb'[0-9]+')
out = sys.stdout.buffer
with open(sys.argv[1], 'rb') as fh:
    for line in fh:
        out.write(num.sub(b'#', line).replace(b'GET', b'get', 1))
