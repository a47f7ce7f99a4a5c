-- a runtime error inside _update names the callback
t={}
function _update()
 return t.x.y
end
