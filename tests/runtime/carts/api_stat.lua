-- stat: one line a case, the values a headless run can observe
function show(name,...)
 local s=name..":"
 for i=1,select("#",...) do s=s.." "..tostr((select(i,...))) end
 printh(s)
end
function range(a,b) local t={} for i=a,b do t[i-a+1]=stat(i) end return unpack(t,1,b-a+1) end
cases={
 {"fixed", function() return stat(5),stat(12),stat(14) end},
 {"pause box", function() return stat(13)+stat(15),stat(13)%4 end},
 {"no argument is 1", function() return type(stat()),stat()>=0 end},
 {"memory", function() return type(stat(0)),stat(0)>0,stat(0.5)>0,stat(99)>0,stat(99)<=2048 end},
 {"cpu", function() return type(stat(1)),stat(1)>=0,stat(2)>=0 end},
 {"display", function() return stat(3) end},
 {"clipboard", function() local before=stat(4) printh("copied \128","@clip") return "["..before.."]",stat(4)=="copied \128",#stat(4) end},
 {"run parameter", function() return "["..stat(6).."]" end},
 {"frame rates", function() return stat(7),stat(8),type(stat(9)),stat(10) end},
 {"displays", function() return stat(11) end},
 {"sfx playing", function() return range(16,19) end},
 {"notes playing", function() return range(20,23) end},
 {"music", function() return range(24,26) end},
 {"snapshot sfx", function() return range(46,49) end},
 {"snapshot notes", function() return range(50,53) end},
 {"snapshot music", function() return range(54,56) end},
 {"music playing", function() return stat(57) end},
 {"devkit off keyboard", function() return stat(28,4),stat(30),"["..stat(31).."]" end},
 {"devkit off mouse", function() return range(32,40) end},
 {"devkit on keyboard", function() poke(0x5f2d,1) local n=0 while stat(30) and n<300 do stat(31) n+=1 end return stat(28),stat(28,4),stat(28,"4"),n,"["..stat(31).."]" end},
 {"devkit on mouse", function() return type(stat(32)),type(stat(33)),type(stat(34)),stat(35),stat(36),stat(37),stat(37),stat(38),stat(39),stat(40) end},
 {"locked mouse", function() poke(0x5f2d,5) return stat(38),stat(39) end},
 {"empty", function() return range(64,71) end},
 {"utc", function() return stat(80)>=2024,stat(81)>=1 and stat(81)<=12,stat(82)>=1 and stat(82)<=31,stat(83)<24,stat(84)<60,stat(85)<61 end},
 {"local", function() return stat(90)>=2024,stat(91)>=1 and stat(91)<=12,stat(92)>=1 and stat(92)<=31,stat(93)<24,stat(94)<60,stat(95)<61 end},
 {"chain and forum id", function() return stat(100),stat(101) end},
 {"hashes", function() return type(stat(103)),#stat(106),stat(104) end},
 {"load status and serial", function() return stat(107),stat(108),stat(120),stat(121) end},
 {"mix buffer", function() return type(stat(109)),stat(109)==stat(111) end},
 {"flags", function() return stat(110),stat(122),"["..stat(124).."]" end},
 {"banks", function() return range(190,193) end},
 {"others", function() return stat(27),stat(40),stat(102),stat(105),stat(200),stat(-1) end},
}
for c in all(cases) do show(c[1],c[2]()) end
