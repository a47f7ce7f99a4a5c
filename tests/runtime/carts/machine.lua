-- what could differ between machines: bytes 128-255 as signed or unsigned
-- char (in comparisons, printh's UTF-8 forms and log file names), shifts by
-- the width and more, the most negative number divided by -1, and number
-- text
s=chr(128)..chr(200)..chr(255)
printh(#s.." "..ord(s,1).." "..ord(s,2).." "..ord(s,3).." "..tostr(ord(s,4)))
printh(tostr(chr(200)<chr(100)).." "..tostr(chr(200)>"z").." "..tostr(chr(128)<chr(255)).." "..tostr(s>"abc"))
printh(s)
printh(tostr(sub(s,2,2)=="\200").." "..chr(ord("\233")))
for n in all({0,1,31,32,33,40,-1}) do
  printh(n..": "..tostr(shl(0x1234.5678,n),true).." "..tostr(shr(-0x1234.5678,n),true).." "..
    tostr(lshr(-1,n),true).." "..tostr(rotl(0x1234.5678,n),true).." "..tostr(rotr(0x1234.5678,n),true))
end
m=0x8000
printh(tostr(m/-1,true).." "..tostr(m\-1,true).." "..tostr(m%-1,true).." "..tostr(-m,true).." "..tostr(abs(m),true))
for v in all({0.1,-0.1,1/3,-1/3,0x7fff.ffff,0x0000.0001,-32768,1.5}) do
  printh(tostr(v).." "..tostr(v,true).." "..tostr(tonum(tostr(v)),true))
end
printh(tostr(tonum("0x1.8")).." "..tostr(tonum("-0.0001")).." "..tostr(tonum("32767.99999")))
-- every byte 128-255 on standard output: the UTF-8 form of its glyph,
-- whatever the sign of a plain char
for r=128,240,16 do
  local l=""
  for c=r,r+15 do l=l..chr(c) end
  printh(r..": "..l)
end
-- a log file name holding bytes 128-255 is refused on either sign; the
-- plain name beside them is written
for name in all({"plain",chr(128).."a","a"..chr(200),"b"..chr(255)..".txt"}) do
  local ok,err=coresume(cocreate(function() printh("x",name) end))
  printh(#name.." "..tostr(ok).." "..tostr(err))
end
