# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

# Writes the build configuration: the build's date, time and time-zone offset
# as a comment, an empty line, and PRODUCTION=true.
# Usage: cmake -DOUT=<file> -P GenerateBuildProperties.cmake
execute_process(COMMAND date "+%a %b %d %H:%M:%S %z %Y"
                OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE)
file(WRITE "${OUT}" "#${stamp}\n\nPRODUCTION=true\n")
