-- Finalizers that allocate without end while the cart runs out of memory.
big={__gc=function() local t={} for i=1,1000000 do t[i]=tostr(i)..i end end}
hog={} i=0
function _update()
 for k=1,10 do setmetatable({},big) end
 for k=1,2000 do i+=1 hog[i]={i} end
end
