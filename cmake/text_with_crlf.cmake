# A text file copied with every line ending in CR LF, for Windows, where
# Notepad and type show a file of LF line ends as one long line.
#
#   cmake -DFROM=README.md -DTO=README.txt -P text_with_crlf.cmake
file(READ ${FROM} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TO} "${text}")
