# Sed-like substitution over every line: mask numbers, rename a method.
{
    gsub(/[0-9]+/, "#")
    sub(/GET/, "get")
    print
}
