# Report lines: one sprintf of several conversions per line.
import sys
n = int(sys.argv[1])
w = sys.stdout.write
for i in range(1, n + 1):
    line = "%5d %-12s %10.3f %8.2f%% %x\n" % (
        i % 30000, "item" + str(i % 977), i / 7, (i % 1000) / 10, i % 4096)
    w(line)
