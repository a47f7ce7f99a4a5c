-- voleta header
do
local _refund_cpu_,_pairs,_ipairs,_type,_tostr,_stop,_print,_printh,_tostring,_load,_stat,_extcmd,__menuitem,_yielded_to_escape_slice,_coresume,_select,_superyield,_mid,_getmetatable,_costatus=__refund_cpu__,__pairs__,__ipairs__,__type,__tostr,__stop,__print,__printh,__tostring__,__load,stat,__extcmd,_menuitem,__yielded_to_escape_slice,__coresume,__select,__superyield,mid,getmetatable,costatus
local _last_menuitem_index,_last_menuitem_callback=0,function() end
local function _none() end
_pausemenu=_pausemenu or {}
function menuitem(index_p,label,callback)
 index_p=index_p or _last_menuitem_index
 callback=callback or _last_menuitem_callback
 if _type(index_p)~="number" then stop("bad menuitem index") return end
 local index=index_p&0xff
 if index<1 or index>5 then return end
 _pausemenu[index]={label=label,callback=callback}
 __menuitem(index_p,label)
end
function pairs(c) if c==nil then return _none end return _pairs(c) end
function ipairs(c) if c==nil then return _none end return _ipairs(c) end
function all(c)
 if c==nil or #c==0 then return _none end
 _refund_cpu_(#c>=16 and -16 or -#c)
 local i,last=1
 return function()
  if c[i]==last then i+=1 end
  while c[i]==nil and i<=#c do i+=1 end
  _refund_cpu_(-17)
  last=c[i]
  return last
 end
end
function foreach(c,f) for v in all(c) do f(v) end end
local function tostr_(...)
 local a,b,c=...
 if c==nil then
  local t=_type(a)
  if t=="table" and (b~=nil or (_getmetatable(a) or {}).__tostring) or t=="function" and b~=nil then return _tostring(a) end
 end
 return _tostr(...)
end
tostr=tostr_
local function first_as_text(f)
 return function(...)
  if _select("#",...)==0 then return f() end
  return f(tostr_((...)),_select(2,...))
 end
end
stop,print,printh=first_as_text(_stop),first_as_text(_print),first_as_text(_printh)
function load(...)
 local r=_load(...)
 flip()
 local s=_stat(107)
 if s>0 then return true end
 if s==-1 then return false,"could not find cart" end
 if s==-2 then return false,"could not fetch cart" end
 if s==-3 then return false,"could not connect to bbs" end
 if s<0 or r==nil then return false,"access denied" end
 return r
end
function extcmd(cmd,...)
 local r=_extcmd(cmd,...)
 if cmd=="go_back" or cmd=="breadcrumb" then flip() end
 return r
end
function coresume(c,...)
 _yielded_to_escape_slice(0)
 local a,b=_coresume(c,...)
 while _yielded_to_escape_slice() and _costatus(c)=="suspended" do
  _yielded_to_escape_slice(0)
  a,b=_coresume(c,...)
 end
 _yielded_to_escape_slice(0)
 return a,b
end
function flip()
 local k
 repeat
  k=nil
  for i=1,5 do
   local v=_get_menu_item_selected(i)
   if v then
    local m=_pausemenu[i]
    _last_menuitem_index,_last_menuitem_callback=i,m and m.callback
    if _last_menuitem_callback and _last_menuitem_callback(v) or (v&3)>0 then k=1 end
   end
  end
  if k then _extcmd("pause",1) _superyield() end
 until not k
 __flip()
end
end
__refund_cpu__,__ipairs__,__pairs__,__tostr,__stop,__print,__printh,__load,__extcmd,__tostring__,__yielded_to_escape_slice,__coresume,__select,__superyield=nil
