-- tostr and tonum: one line a case
function show(name,...)
 local s=name..":"
 for i=1,select("#",...) do s=s.." "..tostr((select(i,...))) end
 printh(s)
end
cases={
 {"tostr none", function() return "["..tostr().."]" end},
 {"tostr string", function() return tostr("abc",1) end},
 {"tostr number", function() return tostr(1.5) end},
 {"tostr true flag", function() return tostr(1.5,true) end},
 {"tostr false flag", function() return tostr(1.5,false) end},
 {"tostr format 1", function() return tostr(1.5,1) end},
 {"tostr format 2", function() return tostr(1,2) end},
 {"tostr format 3", function() return tostr(-1,3) end},
 {"tostr format 2 negative", function() return tostr(-1,2) end},
 {"tostr format 4", function() return tostr(1.5,4) end},
 {"tostr format nil", function() return tostr(2,nil) end},
 {"tostr booleans", function() return tostr(true),tostr(false) end},
 {"tostr nil", function() return tostr(nil) end},
 {"tostr table", function() return tostr({}) end},
 {"tonum number", function() return tonum(2.5,1) end},
 {"tonum text", function() return tonum("12.5") end},
 {"tonum hex text", function() return tonum("0x10") end},
 {"tonum format 1", function() return tonum("ff",1) end},
 {"tonum format 3", function() return tostr(tonum("ff",3),1) end},
 {"tonum format 1 others add 0", function() return tonum("1z",1) end},
 {"tonum format 1 capitals", function() return tonum("FF",1) end},
 {"tonum format 1 long", function() return tostr(tonum("123456789",1),1) end},
 {"tonum format 3 long", function() return tostr(tonum("123456789",3),1) end},
 {"tonum format 2", function() return tonum("65536",2) end},
 {"tonum format 2 raw", function() return tostr(tonum("1",2),1) end},
 {"tonum format 2 negative", function() return tonum("-65536",2) end},
 {"tonum format 2 no digits", function() return tonum("x",2) end},
 {"tonum format 2 long", function() return tostr(tonum("99999999999999999999",2),1) end},
 {"tonum format 2 stops", function() return tonum("131072x5",2) end},
 {"tonum format 5", function() return tonum("10",5) end},
 {"tonum format 4", function() return tonum("x",4) end},
 {"tonum bad", function() return tonum("x") end},
 {"tonum format 4 good", function() return tonum("3",4) end},
 {"tonum format 256", function() return tonum("ff",257) end},
 {"tonum true", function() return tonum(true) end},
 {"tonum true format 2", function() return tostr(tonum(true,2),1) end},
 {"tonum false", function() return tonum(false) end},
 {"tonum nil", function() return tonum(nil) end},
 {"tonum none", function() return tonum() end},
 {"tonum table", function() return tonum({}) end},
}
for c in all(cases) do show(c[1],c[2]()) end
