-- a runtime error inside _update60 names the callback
t={}
function _update60()
 return t.x.y
end
