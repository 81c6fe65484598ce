# Word frequency: fold case, split on non-letters, count, sort by count.
{
    n = split(tolower($0), w, /[^a-z]+/)
    for (i = 1; i <= n; i++) if (w[i] != "") c[w[i]]++
}
END {
    cmd = "sort -k1,1nr -k2,2"
    for (x in c) print c[x], x | cmd
    close(cmd)
}
