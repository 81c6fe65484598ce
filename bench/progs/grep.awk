# Grep-like filter: print the server errors and the v2 API posts.
/ 5[0-9][0-9] |POST \/api\/v2\//
