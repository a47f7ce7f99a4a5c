function f(x)
 return x.y.z
end
printh("before")
f({})
