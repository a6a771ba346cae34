// Holds the icon resources; the pictures themselves are made at build time.
