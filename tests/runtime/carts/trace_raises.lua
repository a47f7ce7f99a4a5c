__trace=function() error("x") end
function f() local a=nil return a.b end
f()
