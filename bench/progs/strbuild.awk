# String building by concatenation, restarted before a text reaches 64 KB.
BEGIN {
    s = ""
    total = 0
    pieces = 0
    for (i = 0; i < n; i++) {
        s = s "ab" (i % 10)
        s = s "-"
        if (length(s) >= 60000) {
            total += length(s)
            pieces++
            s = ""
        }
    }
    total += length(s)
    printf("%.0f %d %s\n", total, pieces, substr(s, 1, 20))
}
