# Report lines: one sprintf of several conversions per line.
BEGIN {
    for (i = 1; i <= n; i++) {
        line = sprintf("%5d %-12s %10.3f %8.2f%% %x\n",
                       i % 30000, "item" (i % 977), i / 7, (i % 1000) / 10, i % 4096)
        printf("%s", line)
    }
}
