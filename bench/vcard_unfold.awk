# The yardstick of bench/prepare.sh for a vCard file: each card's FN and first
# EMAIL, lines unfolded, as "NAME,ADDRESS" lines. Run as
#   awk -f vcard_unfold.awk FILE
BEGIN { RS = "\r?\n" }
/^[ \t]/ { line = line substr($0, 2); next }
{ take(line); line = $0 }
END { take(line) }
function take(l,    u) {
  u = toupper(l)
  if (u ~ /^FN[;:]/) name = substr(l, index(l, ":") + 1)
  else if (u ~ /^EMAIL[;:]/ && mail == "") mail = substr(l, index(l, ":") + 1)
  else if (u == "END:VCARD") { if (mail != "") print name "," mail; name = ""; mail = "" }
}
