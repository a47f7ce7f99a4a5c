-- memory functions: one line a case, each the results of one call
function show(name,...)
 local s=name..":"
 for i=1,select("#",...) do s=s.." "..tostr((select(i,...))) end
 printh(s)
end
poke(0x4300,1,2,3)
poke(0xffff,7)
cases={
 {"peek", function() return peek(0x4300) end},
 {"peek count", function() return peek(0x4300,3) end},
 {"peek fraction", function() return peek(0x4300.8) end},
 {"peek count 0", function() return peek(0x4300,0) end},
 {"peek count -1", function() return peek(0x4300,-1) end},
 {"peek count 0x8000", function() return peek(0x4300,0x8000) end},
 {"peek count nil", function() return peek(0x4300,nil) end},
 {"peek -1", function() return peek(-1) end},
 {"peek wraps", function() return peek(0xffff,2) end},
 {"peek none", function() return peek() end},
 {"poke one", function() poke(0x4300) return peek(0x4300) end},
 {"poke wraps value", function() poke(0x4301,257.9,-1) return peek(0x4301,2) end},
 {"peek2", function() poke2(0x4304,-2) return peek(0x4304,2) end},
 {"peek2 signed", function() return peek2(0x4304) end},
 {"poke2 integer part", function() poke2(0x4306,0x1234.ffff) return peek(0x4306,2) end},
 {"peek2 count", function() return peek2(0x4304,2) end},
 {"poke4 raw", function() poke4(0x4308,-1.5) return peek(0x4308,4) end},
 {"peek4", function() return peek4(0x4308) end},
 {"peek4 one", function() poke(0x430c,0,0,1,0) return peek4(0x430c) end},
 {"poke4 values", function() poke4(0x4310,1,2) return peek4(0x4310,2) end},
 {"memset", function() memset(0x4320,7,4) return peek(0x4320,5) end},
 {"memset 0", function() memset(0x4324,9,0) return peek(0x4324) end},
 {"memset value", function() memset(0x4324,0x1ff,1) return peek(0x4324) end},
 {"memcpy", function() memcpy(0x4330,0x4320,4) return peek(0x4330,5) end},
 {"memcpy overlap", function() poke(0x4340,1,2,3,4) memcpy(0x4341,0x4340,3) return peek(0x4340,4) end},
 {"memcpy 0", function() memcpy(0x4350,0x4340,0) return peek(0x4350) end},
 {"screen poke", function() poke(0x6000,0x21) return pget(0,0),pget(1,0) end},
 {"poke at 0x7fff", function() poke(0x7fff,0x53,0x64) return pget(126,127),pget(127,127),peek(0x8000),peek(0x8001) end},
 {"poke4 at 0x7ffc", function() poke4(0x7ffc,0x1234.5678,1) return pget(120,127),pget(121,127),pget(126,127),pget(127,127),peek4(0x8000) end},
 {"poke2 at 0x7fff", function() poke2(0x7fff,0x0a09) return pget(126,127),pget(127,127),peek(0x8000) end},
 {"poke screen values", function() poke(0x6040,0x12,0x34) return pget(0,1),pget(1,1),pget(2,1),pget(3,1) end},
 {"reload", function() poke(0,0x55) return reload(0,0,1),peek(0) end},
 {"reload default", function() poke(0x10,9) return reload(),peek(0x10) end},
 {"reload two dots", function() return reload(0,0,1,"a..b") end},
 {"reload two slashes", function() return reload(0,0,1,"//a") end},
 {"reload underscores", function() return reload(0,0,1,"__a") end},
 {"cstore two dots", function() return cstore(0,0,1,"../a") end},
 {"cstore underscores", function() return cstore(0,0,1,"__a") end},
 {"cstore long name", function() local s="x" for i=1,511 do s=s.."y" end return cstore(0,0,1,s) end},
}
for c in all(cases) do show(c[1],c[2]()) end
