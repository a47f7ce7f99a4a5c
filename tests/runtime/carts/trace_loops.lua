__trace=function() while true do end end
function f() local a=nil return a.b end
f()
