-- string functions: one line a case; tables show their elements with types
function show(name,...)
 local s=name..":"
 for i=1,select("#",...) do
  local v=(select(i,...))
  if type(v)=="table" then
   local t="{"
   for k=1,#v do t=t..(k>1 and "," or "")..sub(type(v[k]),1,1)..tostr(v[k]) end
   v=t.."}"
  end
  s=s.." "..tostr(v)
 end
 printh(s)
end
cases={
 {"sub from -3", function() return sub("hello",-3) end},
 {"sub 2 to -2", function() return sub("hello",2,-2) end},
 {"sub 4 to 2", function() return "["..sub("hello",4,2).."]" end},
 {"sub 2 to nil", function() return sub("hello",2,nil) end},
 {"sub defaults", function() return sub("hello") end},
 {"sub end as text", function() return sub("hello",2,"3") end},
 {"sub past the end", function() return sub("hello",4,99) end},
 {"sub before the start", function() return sub("hello",-99,2) end},
 {"sub start past length", function() return "["..sub("hello",6).."]" end},
 {"sub end 0", function() return "["..sub("hello",1,0).."]" end},
 {"sub number", function() return sub(12345,2,3) end},
 {"sub no text", function() return sub({},1) end},
 {"sub nothing", function() return sub() end},
 {"split default", function() return split("1,2,,x") end},
 {"split default no convert", function() return split("1,2,,x",nil,false) end},
 {"split first char of sep", function() return split("a::b","::") end},
 {"split char sep convert", function() return split("3;x;0.5;",";") end},
 {"split char sep no convert", function() return split("3;x;0.5;",";",false) end},
 {"split number groups", function() return split("12345",2) end},
 {"split number groups no convert", function() return split("12345",2,false) end},
 {"split number group too big", function() return split("abc",9) end},
 {"split number group 0", function() return split("abc",0) end},
 {"split empty sep", function() return split("1a2","") end},
 {"split empty sep no convert", function() return split("1a2","",false) end},
 {"split sep not text", function() return split("a,b",{}) end},
 {"split empty text", function() return split("") end},
 {"split convert nil", function() return split("7,8",",",nil) end},
 {"chr", function() return chr(104,105) end},
 {"chr wraps", function() return chr(104+256,105.9,-151) end},
 {"chr none", function() return "["..chr().."]" end},
 {"ord", function() return ord("hi",1,3) end},
 {"ord default", function() return ord("hi") end},
 {"ord second", function() return ord("hi",2) end},
 {"ord count 0", function() return ord("hi",1,0) end},
 {"ord count -1", function() return ord("hi",1,-1) end},
 {"ord outside", function() return ord("hi",0,1) end},
 {"ord no text", function() return ord({},1,2) end},
 {"ord number", function() return ord(42) end},
 {"type", function() return type(1),type("a"),type(nil),type({}),type(print) end},
 {"type none", function() return type() end},
}
for c in all(cases) do show(c[1],c[2]()) end
