# CSV selection: split each line at commas, keep the shipped orders of 50
# or more, print id, customer and value; sum by region, count customers.
{
    split($0, f, ",")
    if (f[8] != "shipped" || f[6] + 0 < 50) next
    v = f[6] * f[7]
    print f[1] "," f[3] "," v
    count[f[4]]++
    sum[f[4]] += v
    if (!seen[f[3]]++) customers++
}
END {
    fflush()  # the selected rows go out before sort writes
    cmd = "sort"
    for (r in count) printf("%s %d %.0f\n", r, count[r], sum[r]) | cmd
    close(cmd)
    print "customers " customers
}
