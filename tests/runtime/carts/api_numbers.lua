-- number and bit functions: one line a case
function show(name,...)
 local s=name..":"
 for i=1,select("#",...) do s=s.." "..tostr((select(i,...))) end
 printh(s)
end
cases={
 {"flr", function() return flr(-0.5),flr(1.99),flr(),flr("2.5") end},
 {"ceil", function() return ceil(1.01),ceil(-1.5),ceil(2),ceil() end},
 {"ceil wraps", function() return ceil(32767.5) end},
 {"abs", function() return abs(-2.5),abs(3),abs() end},
 {"abs most negative", function() return tostr(abs(0x8000),1) end},
 {"sgn", function() return sgn(0),sgn(-0.1),sgn(5),sgn() end},
 {"mid", function() return mid(1,5,3),mid(5,1,3),mid(3,1,5),mid(7,8),mid() end},
 {"min", function() return min(3),min(2,-1),min() end},
 {"max", function() return max(-3),max(2,-1),max() end},
 {"sqrt", function() return sqrt(16),sqrt(-4),sqrt() end},
 {"sin cos", function() return sin(0.25),cos(0.5),sin(),cos() end},
 {"atan2", function() return atan2(1,0),atan2(0,-1),atan2(0,0) end},
 {"band", function() return band(5),band(6,3),band(0x.ff,0x1.0f) end},
 {"bor", function() return bor(5),bor(4,1),bor() end},
 {"bxor", function() return bxor(5),bxor(6,3) end},
 {"bnot", function() return tostr(bnot(),1),tostr(bnot(1),1) end},
 {"shl", function() return shl(1,4),shl(1),tostr(shl(1,16),1) end},
 {"shr", function() return shr(-8,1),shr(8,2) end},
 {"lshr", function() return tostr(lshr(-8,1),1) end},
 {"rotl rotr", function() return tostr(rotl(0x8000,1),1),tostr(rotr(1,1),1) end},
 {"numeric strings", function() return band("6","3"),shl("2",1),min("4","-4") end},
 {"other values read 0", function() return max({},-1),bor(true,2) end},
 {"rnd 0", function() return rnd(0) end},
 {"rnd empty table", function() return rnd({}) end},
 {"rnd one-element table", function() return rnd({"x"}) end},
 {"rnd in range", function()
   local ok=true
   for i=1,200 do local r=rnd(10) if r<0 or r>=10 then ok=false end end
   for i=1,200 do local r=rnd() if r<0 or r>=1 then ok=false end end
   return ok end},
 {"rnd table picks", function()
   local t,seen={"a","b","c"},{}
   for i=1,300 do seen[rnd(t)]=true end
   return seen.a,seen.b,seen.c end},
 {"srand repeats", function()
   srand(12) local a,b=rnd(),rnd(100)
   srand(12) return a==rnd(),b==rnd(100) end},
 {"srand bit 31", function()
   srand(-1) local a=rnd()
   srand(32767) return a==rnd() end},
}
for c in all(cases) do show(c[1],c[2]()) end
