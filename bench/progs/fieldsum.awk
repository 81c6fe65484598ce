# Bytes and requests per host: split each log line, sum into arrays.
{
    split($0, f, " ")
    count[f[3]]++
    bytes[f[3]] += f[7]
}
END {
    cmd = "sort"
    for (h in count) printf("%s %.0f %.0f\n", h, count[h], bytes[h]) | cmd
    close(cmd)
}
