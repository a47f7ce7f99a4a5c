local time,sub,chr,ord,tostr,tonum,add,del,deli,clip,color,pal,palt,fillp,pget,pset,sget,sset,fget,fset,circ,circfill,rect,rectfill,oval,ovalfill,line,spr,sspr=
time,sub,chr,ord,tostr,tonum,add,del,deli,clip,color,pal,palt,fillp,pget,pset,sget,sset,fget,fset,circ,circfill,rect,rectfill,oval,ovalfill,line,spr,sspr
local mget,mset,tline,peek,poke,peek2,poke2,peek4,poke4,memcpy,memset,max,min,mid,flr,ceil,cos,sin,atan2,rand,srand,band,bor,bxor,bnot,shl,shr,lshr,rotl,rotr=
mget,mset,tline,peek,poke,peek2,poke2,peek4,poke4,memcpy,memset,max,min,mid,flr,ceil,cos,sin,atan2,rand,srand,band,bor,bxor,bnot,shl,shr,lshr,rotl,rotr
