-- moss caverns
-- a small cave platformer
-- by the voleta team

-- globals and constants
grav=0.22
maxfall=3.5
acc=0.45
dcc=0.6
maxrun=1.6
jumpv=-3.1
coyote=5
jbuffer=6
tilesz=8

f_solid=0
f_hazard=1
f_ladder=2
f_water=3
f_semi=4
f_breakable=5

state="title"
t=0
shake=0
freeze=0
deaths=0
gems=0
total_gems=0
best_time=0
level=1
music_on=true
fadeperc=0

dirx={-1,1,0,0,1,1,-1,-1}
diry={0,0,-1,1,-1,1,1,-1}

function _init()
 cartdata("moss_caverns_1")
 best_time=dget(0)
 deaths_saved=dget(1)
 music_on=dget(2)==0
 poke(0x5f2d,1)
 palt(0,false)
 palt(14,true)
 init_title()
 menuitem(1,"toggle music",toggle_music)
 menuitem(2,"restart level",function() restart_level() end)
end

function toggle_music()
 music_on=not music_on
 dset(2,music_on and 0 or 1)
 if music_on then
  music(0,500,3)
 else
  music(-1,500)
 end
 return true
end

function _update60()
 t+=1
 if freeze>0 then
  freeze-=1
  return
 end
 if state=="title" then
  update_title()
 elseif state=="game" then
  update_game()
 elseif state=="dead" then
  update_dead()
 elseif state=="win" then
  update_win()
 elseif state=="pause" then
  update_pause()
 end
 update_fade()
end

function _draw()
 cls(0)
 if state=="title" then
  draw_title()
 elseif state=="game" or state=="dead" or state=="pause" then
  draw_game()
 elseif state=="win" then
  draw_win()
 end
 draw_fade()
end

-- title screen

title_stars={}
title_sel=1
title_opts={"start","continue","options"}

function init_title()
 state="title"
 title_sel=1
 title_stars={}
 for i=1,40 do
  add(title_stars,{
   x=rnd(128),
   y=rnd(128),
   spd=0.2+rnd(0.8),
   c=rnd({1,5,6,7,13})
  })
 end
 if music_on then music(0,1000,3) end
end

function update_title()
 for s in all(title_stars) do
  s.y+=s.spd
  if s.y>128 then
   s.y=-2
   s.x=rnd(128)
  end
 end
 if btnp(2) then
  title_sel-=1
  sfx(1)
 end
 if btnp(3) then
  title_sel+=1
  sfx(1)
 end
 title_sel=mid(1,title_sel,#title_opts)
 if btnp(4) or btnp(5) then
  sfx(2)
  local opt=title_opts[title_sel]
  if opt=="start" then
   level=1
   deaths=0
   gems=0
   fade_to(function() start_level(level) end)
  elseif opt=="continue" then
   level=max(1,dget(3))
   fade_to(function() start_level(level) end)
  elseif opt=="options" then
   toggle_music()
  end
 end
end

function draw_title()
 for s in all(title_stars) do
  pset(s.x,s.y,s.c)
 end
 local bob=sin(t/120)*3
 print_center("moss caverns",40+bob,11,3)
 print_center("a small cave platformer",52+bob,6,1)
 for i=1,#title_opts do
  local y=72+i*10
  local c=i==title_sel and 7 or 5
  local txt=title_opts[i]
  if txt=="options" then
   txt="music: "..(music_on and "on" or "off")
  end
  if i==title_sel then
   txt="> "..txt.." <"
  end
  print_center(txt,y,c,0)
 end
 if best_time>0 then
  print_center("best "..fmt_time(best_time),118,13,0)
 end
end

function print_center(s,y,c,sh)
 local x=64-#s*2
 if sh and sh>0 then
  print(s,x+1,y+1,sh)
 end
 print(s,x,y,c)
end

function print_outline(s,x,y,c,oc)
 for i=1,8 do
  print(s,x+dirx[i],y+diry[i],oc)
 end
 print(s,x,y,c)
end

function fmt_time(f)
 local s=flr(f/60)
 local m=flr(s/60)
 s=s%60
 local cs=flr((f%60)*100/60)
 return m..":"..pad(s,2).."."..pad(cs,2)
end

function pad(n,w)
 local s=tostr(n)
 while #s<w do
  s="0"..s
 end
 return s
end

-- fading

fade_cb=nil
fade_dir=0
fade_tbl={
 {0,0,0,0,0,0,0,0},
 {1,1,1,0,0,0,0,0},
 {2,2,2,1,0,0,0,0},
 {3,3,3,1,0,0,0,0},
 {4,2,2,2,1,0,0,0},
 {5,5,1,1,1,0,0,0},
 {6,13,13,5,5,1,0,0},
 {7,6,13,13,5,1,0,0},
 {8,8,2,2,2,0,0,0},
 {9,4,4,4,5,0,0,0},
 {10,9,4,4,5,5,0,0},
 {11,3,3,3,3,1,0,0},
 {12,12,3,1,1,1,0,0},
 {13,5,5,1,1,1,0,0},
 {14,13,4,2,2,1,0,0},
 {15,13,13,5,5,1,0,0}
}

function fade_to(cb)
 fade_cb=cb
 fade_dir=1
end

function update_fade()
 if fade_dir==0 then return end
 fadeperc+=fade_dir*0.06
 if fadeperc>=1 then
  fadeperc=1
  fade_dir=-1
  if fade_cb then
   fade_cb()
   fade_cb=nil
  end
 elseif fadeperc<=0 then
  fadeperc=0
  fade_dir=0
 end
end

function draw_fade()
 local p=flr(mid(0,fadeperc,1)*7)+1
 for c=0,15 do
  pal(c,fade_tbl[c+1][p],1)
 end
end

-- level loading

levels={
 {name="the mouth",mx=0,my=0,w=32,h=16,px=2,py=12,exitx=30,exity=12,pal=1},
 {name="dripstone hall",mx=32,my=0,w=32,h=16,px=1,py=13,exitx=30,exity=2,pal=2},
 {name="root tunnels",mx=64,my=0,w=32,h=16,px=1,py=2,exitx=29,exity=14,pal=3},
 {name="the flooded way",mx=96,my=0,w=32,h=16,px=2,py=3,exitx=30,exity=13,pal=4},
 {name="glow worm gallery",mx=0,my=16,w=32,h=16,px=1,py=13,exitx=30,exity=3,pal=5},
 {name="the long drop",mx=32,my=16,w=32,h=16,px=15,py=1,exitx=16,exity=14,pal=2},
 {name="crystal vein",mx=64,my=16,w=32,h=16,px=1,py=8,exitx=30,exity=8,pal=6},
 {name="the heart",mx=96,my=16,w=32,h=16,px=2,py=13,exitx=29,exity=2,pal=1}
}

level_pals={
 {},
 {[1]=1,[5]=13,[3]=3},
 {[1]=2,[5]=4,[3]=11},
 {[1]=1,[5]=12,[3]=12},
 {[1]=0,[5]=1,[3]=10},
 {[1]=2,[5]=14,[3]=14}
}

function start_level(n)
 state="game"
 level=n
 dset(3,level)
 local lv=levels[level]
 cur_lv=lv
 actors={}
 parts={}
 pickups={}
 floats={}
 crumbles={}
 switches={}
 doors={}
 cam_x=0
 cam_y=0
 level_time=0
 scan_level(lv)
 pl=make_player(lv.px*8,lv.py*8)
 snap_camera()
 if music_on then music(8+level%3*4,800,3) end
 show_banner(lv.name)
end

function restart_level()
 if state=="game" or state=="dead" then
  fade_to(function() start_level(level) end)
 end
end

function scan_level(lv)
 total_gems=0
 for y=0,lv.h-1 do
  for x=0,lv.w-1 do
   local mx,my=lv.mx+x,lv.my+y
   local tl=mget(mx,my)
   local px,py=x*8,y*8
   if tl==48 then
    add(pickups,{kind="gem",x=px,y=py,t=rnd(60),got=false})
    total_gems+=1
   elseif tl==49 then
    add(pickups,{kind="heart",x=px,y=py,t=0,got=false})
   elseif tl==50 then
    add(pickups,{kind="key",x=px,y=py,t=0,got=false})
   elseif tl==64 then
    add(actors,make_slime(px,py))
   elseif tl==65 then
    add(actors,make_bat(px,py))
   elseif tl==66 then
    add(actors,make_spider(px,py))
   elseif tl==67 then
    add(actors,make_beetle(px,py))
   elseif tl==80 then
    add(crumbles,{x=px,y=py,mx=mx,my=my,state=0,t=0})
   elseif tl==81 then
    add(switches,{x=px,y=py,on=false,id=#switches+1})
   elseif tl==82 then
    add(doors,{x=px,y=py,mx=mx,my=my,open=false,id=#doors+1})
   end
  end
 end
end

-- banner

banner_txt=""
banner_t=0

function show_banner(s)
 banner_txt=s
 banner_t=150
end

function draw_banner()
 if banner_t<=0 then return end
 banner_t-=1
 local y=20
 if banner_t>130 then
  y=20-(banner_t-130)*2
 elseif banner_t<20 then
  y=20-(20-banner_t)*2
 end
 rectfill(0,y-3,127,y+7,0)
 line(0,y-4,127,y-4,5)
 line(0,y+8,127,y+8,5)
 print_center(banner_txt,y,7,1)
end

-- player

function make_player(x,y)
 local p={
  x=x,y=y,
  dx=0,dy=0,
  w=6,h=7,
  ox=1,oy=1,
  flp=false,
  grounded=false,
  was_grounded=false,
  coyote_t=0,
  jbuf_t=0,
  jumping=false,
  climbing=false,
  swimming=false,
  wall_dir=0,
  wall_t=0,
  dash_t=0,
  dash_cd=0,
  can_dash=true,
  hp=3,
  maxhp=3,
  inv_t=0,
  anim=0,
  spr=1,
  keys=0,
  land_t=0,
  squash=0
 }
 return p
end

function update_player(p)
 local ix=0
 if btn(0) then ix-=1 end
 if btn(1) then ix+=1 end
 local iy=0
 if btn(2) then iy-=1 end
 if btn(3) then iy+=1 end

 if btnp(4) then p.jbuf_t=jbuffer end
 if p.jbuf_t>0 then p.jbuf_t-=1 end
 if p.inv_t>0 then p.inv_t-=1 end
 if p.dash_cd>0 then p.dash_cd-=1 end
 if p.land_t>0 then p.land_t-=1 end

 p.swimming=touching_flag(p,f_water)
 local on_ladder=touching_flag(p,f_ladder)

 -- ladders
 if on_ladder and iy!=0 and not p.climbing then
  p.climbing=true
  p.dx=0
 end
 if p.climbing then
  if not on_ladder then
   p.climbing=false
  else
   p.dy=iy*0.8
   p.dx=ix*0.6
   if p.jbuf_t>0 then
    p.climbing=false
    p.jbuf_t=0
    p.dy=jumpv*0.8
    sfx(3)
   end
   move_actor(p)
   p.anim+=abs(p.dy)>0 and 0.15 or 0
   p.spr=flr(p.anim)%2==0 and 9 or 10
   return
  end
 end

 -- dash
 if btnp(5) and p.can_dash and p.dash_cd==0 then
  local ddx,ddy=ix,iy
  if ddx==0 and ddy==0 then ddx=p.flp and -1 or 1 end
  local l=sqrt(ddx*ddx+ddy*ddy)
  p.dx=ddx/l*3.2
  p.dy=ddy/l*3.2
  p.dash_t=8
  p.dash_cd=20
  p.can_dash=false
  shake=4
  freeze=2
  sfx(4)
  for i=1,8 do
   spawn_part(p.x+3,p.y+4,-p.dx*rnd(0.5),-p.dy*rnd(0.5),12,20,"dust")
  end
 end

 if p.dash_t>0 then
  p.dash_t-=1
  spawn_part(p.x+rnd(6),p.y+rnd(7),0,0,12,10,"trail")
  move_actor(p)
  return
 end

 -- horizontal
 local mr=maxrun
 if p.swimming then mr*=0.6 end
 if ix!=0 then
  p.dx+=ix*acc
  p.flp=ix<0
 else
  if p.grounded then
   p.dx*=dcc
  else
   p.dx*=0.9
  end
 end
 p.dx=mid(-mr,p.dx,mr)
 if abs(p.dx)<0.05 then p.dx=0 end

 -- wall slide
 p.wall_dir=0
 if not p.grounded and ix!=0 then
  if solid_at(p.x+(ix>0 and p.w+1 or -1),p.y+3) then
   p.wall_dir=ix
  end
 end

 -- vertical
 local g=grav
 if p.swimming then
  g*=0.3
  if btn(4) then p.dy-=0.3 end
 elseif p.dy<0 and not btn(4) then
  g*=2
 end
 p.dy+=g
 local mf=maxfall
 if p.wall_dir!=0 and p.dy>0 then
  mf=0.8
  if t%4==0 then
   spawn_part(p.x+(p.wall_dir>0 and 7 or -1),p.y+4,0,-0.2,6,12,"dust")
  end
 end
 if p.swimming then mf=1 end
 p.dy=min(p.dy,mf)

 -- jumping
 if p.grounded then
  p.coyote_t=coyote
  p.can_dash=true
 elseif p.coyote_t>0 then
  p.coyote_t-=1
 end
 if p.jbuf_t>0 then
  if p.coyote_t>0 then
   p.dy=jumpv
   p.coyote_t=0
   p.jbuf_t=0
   p.jumping=true
   p.squash=-2
   sfx(3)
   for i=1,5 do
    spawn_part(p.x+3,p.y+7,rnd(1)-0.5,-rnd(0.5),7,15,"dust")
   end
  elseif p.wall_dir!=0 then
   p.dy=jumpv*0.9
   p.dx=-p.wall_dir*2.2
   p.flp=p.wall_dir>0
   p.jbuf_t=0
   p.squash=-2
   sfx(3)
  elseif p.swimming then
   p.dy=jumpv*0.5
   p.jbuf_t=0
   sfx(9)
  end
 end

 p.was_grounded=p.grounded
 move_actor(p)
 if p.grounded and not p.was_grounded then
  p.land_t=6
  p.squash=2
  if p.dy>2 then
   sfx(5)
   for i=1,4 do
    spawn_part(p.x+3,p.y+7,(rnd(2)-1)*0.8,-rnd(0.4),6,12,"dust")
   end
  end
 end
 if p.squash>0 then p.squash-=0.25 end
 if p.squash<0 then p.squash+=0.25 end

 -- hazards
 if touching_flag(p,f_hazard) then
  hurt_player(p,99)
 end
 if p.y>cur_lv.h*8+8 then
  hurt_player(p,99)
 end

 -- animation
 if not p.grounded then
  p.spr=p.dy<0 and 5 or 6
  if p.wall_dir!=0 then p.spr=7 end
 elseif abs(p.dx)>0.1 then
  p.anim+=abs(p.dx)*0.12
  p.spr=2+flr(p.anim)%3
 else
  p.spr=1
  if t%120<8 then p.spr=8 end
 end
 if p.swimming then p.spr=11+flr(t/10)%2 end
end

function hurt_player(p,dmg)
 if p.inv_t>0 and dmg<99 then return end
 p.hp-=dmg
 shake=8
 freeze=6
 sfx(6)
 for i=1,16 do
  local a=rnd()
  spawn_part(p.x+3,p.y+4,cos(a)*rnd(2),sin(a)*rnd(2),8,30,"blood")
 end
 if p.hp<=0 then
  kill_player(p)
 else
  p.inv_t=90
  p.dy=-2
  p.dx=p.flp and 1.5 or -1.5
 end
end

function kill_player(p)
 state="dead"
 dead_t=0
 deaths+=1
 dset(1,dget(1)+1)
 if music_on then music(-1,300) end
end

function update_dead()
 dead_t+=1
 update_parts()
 update_camera()
 if dead_t>60 and (btnp(4) or btnp(5)) then
  fade_to(function() start_level(level) end)
 end
end

function draw_player(p)
 if p.inv_t>0 and t%6<3 then return end
 local sx,sy=(p.spr%16)*8,flr(p.spr/16)*8
 local w,h=8,8
 if p.squash>0 then
  w=8+p.squash
  h=8-p.squash
 elseif p.squash<0 then
  w=8+p.squash
  h=8-p.squash
 end
 local dx=p.x-p.ox+(8-w)/2
 local dy=p.y-p.oy+(8-h)
 if p.dash_t>0 then
  pal(7,12)
  pal(6,12)
 end
 sspr(sx,sy,8,8,dx,dy,w,h,p.flp)
 pal(7,7)
 pal(6,6)
end

-- collision

function solid_at(x,y)
 local lv=cur_lv
 if x<0 or x>=lv.w*8 then return true end
 if y<0 then return false end
 if y>=lv.h*8 then return false end
 local tl=mget(lv.mx+flr(x/8),lv.my+flr(y/8))
 return fget(tl,f_solid)
end

function flag_at(x,y,f)
 local lv=cur_lv
 if x<0 or x>=lv.w*8 or y<0 or y>=lv.h*8 then return false end
 local tl=mget(lv.mx+flr(x/8),lv.my+flr(y/8))
 return fget(tl,f)
end

function semi_at(x,y)
 return flag_at(x,y,f_semi) and y%8<2
end

function touching_flag(a,f)
 return flag_at(a.x,a.y,f)
  or flag_at(a.x+a.w-1,a.y,f)
  or flag_at(a.x,a.y+a.h-1,f)
  or flag_at(a.x+a.w-1,a.y+a.h-1,f)
end

function box_solid(x,y,w,h)
 for i=x,x+w-1,7 do
  for j=y,y+h-1,7 do
   if solid_at(i,j) then return true end
  end
  if solid_at(i,y+h-1) then return true end
 end
 for j=y,y+h-1,7 do
  if solid_at(x+w-1,j) then return true end
 end
 return solid_at(x+w-1,y+h-1)
end

function move_actor(a)
 -- x axis, one pixel at a time
 local steps=abs(a.dx)
 local sgn=sgn(a.dx)
 a.rx=(a.rx or 0)+a.dx
 local mx=flr(a.rx+0.5)
 a.rx-=mx
 for i=1,abs(mx) do
  if box_solid(a.x+sgn(mx),a.y,a.w,a.h) then
   a.dx=0
   a.rx=0
   a.hit_wall=true
   break
  end
  a.x+=sgn(mx)
 end
 -- y axis
 a.ry=(a.ry or 0)+a.dy
 local my=flr(a.ry+0.5)
 a.ry-=my
 a.grounded=false
 for i=1,abs(my) do
  local ny=a.y+sgn(my)
  local blocked=box_solid(a.x,ny,a.w,a.h)
  if not blocked and my>0 and not a.drop then
   if semi_at(a.x,ny+a.h-1) or semi_at(a.x+a.w-1,ny+a.h-1) then
    blocked=true
   end
  end
  if blocked then
   if my>0 then a.grounded=true end
   a.dy=0
   a.ry=0
   break
  end
  a.y=ny
 end
 if not a.grounded and a.dy>=0 then
  if box_solid(a.x,a.y+1,a.w,a.h) or semi_at(a.x,a.y+a.h) or semi_at(a.x+a.w-1,a.y+a.h) then
   a.grounded=true
  end
 end
end

function overlap(a,b)
 return a.x<b.x+b.w and b.x<a.x+a.w
  and a.y<b.y+b.h and b.y<a.y+a.h
end

function dist(a,b)
 local dx=(a.x-b.x)/16
 local dy=(a.y-b.y)/16
 return sqrt(dx*dx+dy*dy)*16
end

-- enemies

function make_slime(x,y)
 return {
  kind="slime",x=x,y=y+2,w=7,h=6,dx=0.3,dy=0,
  hp=1,spr=20,anim=0,flp=false,t=rnd(60),
  update=update_slime,draw=draw_simple
 }
end

function update_slime(e)
 e.t+=1
 e.dy=min(e.dy+grav,maxfall)
 local ahead=e.x+(e.dx>0 and e.w or -1)
 if not solid_at(ahead,e.y+e.h+1) or solid_at(ahead,e.y+3) then
  e.dx=-e.dx
 end
 move_actor(e)
 if e.hit_wall then
  e.dx=e.dx==0 and 0.3 or -e.dx
  e.hit_wall=false
 end
 e.flp=e.dx<0
 e.spr=20+flr(e.t/12)%2
end

function make_bat(x,y)
 return {
  kind="bat",x=x,y=y,w=7,h=5,dx=0,dy=0,
  hx=x,hy=y,hp=1,spr=22,t=rnd(100),
  awake=false,flp=false,
  update=update_bat,draw=draw_simple
 }
end

function update_bat(e)
 e.t+=1
 if not e.awake then
  e.spr=24
  if dist(e,pl)<40 then
   e.awake=true
   sfx(7)
  end
  return
 end
 local ang=atan2(pl.x-e.x,pl.y-e.y)
 e.dx+=cos(ang)*0.06
 e.dy+=sin(ang)*0.06+sin(e.t/30)*0.04
 e.dx=mid(-1,e.dx,1)
 e.dy=mid(-1,e.dy,1)
 e.x+=e.dx
 e.y+=e.dy
 e.flp=e.dx<0
 e.spr=22+flr(e.t/5)%2
 if dist(e,pl)>90 then
  e.awake=false
  e.x,e.y=e.hx,e.hy
  e.dx,e.dy=0,0
 end
end

function make_spider(x,y)
 return {
  kind="spider",x=x,y=y,w=7,h=6,dx=0,dy=0,
  top=y,hp=2,spr=25,t=0,mode="wait",
  update=update_spider,draw=draw_spider
 }
end

function update_spider(e)
 e.t+=1
 if e.mode=="wait" then
  if abs(pl.x-e.x)<12 and pl.y>e.y then
   e.mode="drop"
   sfx(8)
  end
 elseif e.mode=="drop" then
  e.dy=min(e.dy+0.3,4)
  e.y+=e.dy
  if solid_at(e.x+3,e.y+e.h) then
   e.mode="rise"
   e.dy=0
   shake=2
  end
 elseif e.mode=="rise" then
  e.y-=0.5
  if e.y<=e.top then
   e.y=e.top
   e.mode="wait"
  end
 end
 e.spr=25+flr(e.t/8)%2
end

function draw_spider(e)
 line(e.x+3,e.top-2,e.x+3,e.y,6)
 draw_simple(e)
end

function make_beetle(x,y)
 return {
  kind="beetle",x=x,y=y+1,w=7,h=7,dx=0.5,dy=0,
  hp=3,spr=27,t=0,flp=false,armored=true,
  update=update_beetle,draw=draw_simple
 }
end

function update_beetle(e)
 e.t+=1
 e.dy=min(e.dy+grav,maxfall)
 local ahead=e.x+(e.dx>0 and e.w or -1)
 if solid_at(ahead,e.y+3) or not solid_at(ahead,e.y+e.h+1) then
  e.dx=-e.dx
 end
 if e.t%90<20 then
  move_actor(e)
 else
  local old=e.dx
  e.dx*=2.2
  move_actor(e)
  e.dx=old
 end
 e.flp=e.dx<0
 e.spr=27+flr(e.t/6)%2
end

function draw_simple(e)
 spr(e.spr,e.x,e.y-(8-e.h),1,1,e.flp)
end

function update_actors()
 for e in all(actors) do
  e.update(e)
  if overlap(e,pl) and pl.inv_t==0 then
   if pl.dash_t>0 and not e.armored then
    kill_enemy(e)
   elseif pl.dy>0.5 and pl.y+pl.h-2<e.y and e.kind!="spider" then
    pl.dy=jumpv*0.7
    pl.can_dash=true
    e.hp-=1
    sfx(10)
    if e.hp<=0 then
     kill_enemy(e)
    else
     e.flash=6
    end
   else
    hurt_player(pl,1)
   end
  end
  if e.flash and e.flash>0 then e.flash-=1 end
 end
end

function kill_enemy(e)
 del(actors,e)
 shake=3
 freeze=3
 sfx(11)
 add_float("+10",e.x,e.y,10)
 for i=1,12 do
  local a=rnd()
  spawn_part(e.x+3,e.y+3,cos(a)*rnd(1.5),sin(a)*rnd(1.5),rnd({8,9,10}),25,"spark")
 end
end

function draw_actors()
 for e in all(actors) do
  if e.flash and e.flash>0 then
   for c=1,15 do pal(c,7) end
   e.draw(e)
   pal()
   palt(0,false)
   palt(14,true)
  else
   e.draw(e)
  end
 end
end

-- particles

function spawn_part(x,y,dx,dy,c,life,kind)
 if #parts>300 then return end
 add(parts,{
  x=x,y=y,dx=dx,dy=dy,
  c=c,life=life,max=life,
  kind=kind,r=kind=="smoke" and 2 or 0
 })
end

function update_parts()
 for p in all(parts) do
  p.x+=p.dx
  p.y+=p.dy
  p.life-=1
  if p.kind=="dust" then
   p.dx*=0.9
   p.dy*=0.9
  elseif p.kind=="blood" or p.kind=="spark" then
   p.dy+=0.08
   if solid_at(p.x,p.y) then
    p.dy*=-0.4
    p.dx*=0.6
   end
  elseif p.kind=="smoke" then
   p.r+=0.05
   p.dy-=0.01
  elseif p.kind=="bubble" then
   p.dx=sin(p.life/20)*0.2
   if not flag_at(p.x,p.y,f_water) then
    p.life=0
   end
  elseif p.kind=="drip" then
   p.dy+=0.1
   if solid_at(p.x,p.y) then
    p.life=0
    for i=1,3 do
     spawn_part(p.x,p.y-1,rnd(1)-0.5,-rnd(0.8),12,8,"spark")
    end
   end
  end
  if p.life<=0 then
   del(parts,p)
  end
 end
end

function draw_parts()
 for p in all(parts) do
  local c=p.c
  if p.life<p.max/3 then
   c=fade_tbl[c+1][3]
  end
  if p.kind=="smoke" then
   circfill(p.x,p.y,p.r,c)
  elseif p.kind=="trail" then
   rectfill(p.x,p.y,p.x+1,p.y+1,c)
  elseif p.kind=="bubble" then
   circ(p.x,p.y,1,c)
  else
   pset(p.x,p.y,c)
  end
 end
end

-- floating text

function add_float(s,x,y,c)
 add(floats,{s=s,x=x,y=y,c=c,t=40})
end

function update_floats()
 for f in all(floats) do
  f.y-=0.4
  f.t-=1
  if f.t<=0 then del(floats,f) end
 end
end

function draw_floats()
 for f in all(floats) do
  if f.t>10 or t%4<2 then
   print_outline(f.s,f.x-#f.s*2+4,f.y,f.c,0)
  end
 end
end

-- pickups

function update_pickups()
 for k in all(pickups) do
  k.t+=1
  if not k.got and overlap({x=k.x+1,y=k.y+1,w=6,h=6},pl) then
   k.got=true
   if k.kind=="gem" then
    gems+=1
    sfx(12)
    add_float("gem",k.x,k.y,12)
   elseif k.kind=="heart" then
    pl.hp=min(pl.hp+1,pl.maxhp)
    sfx(13)
    add_float("+1",k.x,k.y,8)
   elseif k.kind=="key" then
    pl.keys+=1
    sfx(14)
    add_float("key",k.x,k.y,10)
   end
   for i=1,10 do
    local a=i/10
    spawn_part(k.x+4,k.y+4,cos(a)*1.2,sin(a)*1.2,7,14,"spark")
   end
  end
 end
end

function draw_pickups()
 for k in all(pickups) do
  if not k.got then
   local bob=sin(k.t/40)*1.5
   if k.kind=="gem" then
    spr(48+flr(k.t/8)%4,k.x,k.y+bob)
   elseif k.kind=="heart" then
    spr(52,k.x,k.y+bob)
   elseif k.kind=="key" then
    spr(53,k.x,k.y+bob)
   end
  end
 end
end

-- crumbling blocks

function update_crumbles()
 for c in all(crumbles) do
  if c.state==0 then
   if pl.grounded and pl.y+pl.h==c.y and pl.x+pl.w>c.x and pl.x<c.x+8 then
    c.state=1
    c.t=30
    sfx(15)
   end
  elseif c.state==1 then
   c.t-=1
   if c.t%6==0 then
    spawn_part(c.x+rnd(8),c.y+8,0,0.5,4,20,"dust")
   end
   if c.t<=0 then
    c.state=2
    c.t=180
    mset(c.mx,c.my,0)
   end
  elseif c.state==2 then
   c.t-=1
   if c.t<=0 then
    local box={x=c.x,y=c.y,w=8,h=8}
    if not overlap(box,pl) then
     c.state=0
     mset(c.mx,c.my,80)
    end
   end
  end
 end
end

function draw_crumbles()
 for c in all(crumbles) do
  if c.state==1 then
   local ox=rnd(2)-1
   spr(80,c.x+ox,c.y)
  end
 end
end

-- switches and doors

function update_switches()
 for s in all(switches) do
  if not s.on and overlap({x=s.x,y=s.y+4,w=8,h=4},pl) then
   s.on=true
   sfx(16)
   shake=2
   for d in all(doors) do
    if d.id==s.id then
     d.open=true
     mset(d.mx,d.my,0)
     for i=1,6 do
      spawn_part(d.x+rnd(8),d.y+rnd(8),0,-0.3,6,30,"smoke")
     end
    end
   end
  end
 end
end

function draw_switches()
 for s in all(switches) do
  spr(s.on and 82 or 81,s.x,s.y)
 end
end

-- camera

cam_x=0
cam_y=0

function snap_camera()
 local lv=cur_lv
 cam_x=mid(0,pl.x-60,lv.w*8-128)
 cam_y=mid(0,pl.y-64,lv.h*8-128)
end

function update_camera()
 local lv=cur_lv
 local look=pl.flp and -16 or 16
 local tx=mid(0,pl.x-60+look,lv.w*8-128)
 local ty=mid(0,pl.y-64,lv.h*8-128)
 cam_x+=(tx-cam_x)*0.1
 cam_y+=(ty-cam_y)*0.15
 if shake>0 then shake-=0.5 end
end

function apply_camera()
 local sx,sy=0,0
 if shake>0 then
  sx=rnd(shake)-shake/2
  sy=rnd(shake)-shake/2
 end
 camera(flr(cam_x+sx),flr(cam_y+sy))
end

-- main game

function update_game()
 level_time+=1
 update_player(pl)
 update_actors()
 update_pickups()
 update_crumbles()
 update_switches()
 update_parts()
 update_floats()
 update_ambient()
 update_camera()
 check_exit()
 if btnp(6) then
  poke(0x5f30,1)
  state="pause"
  pause_sel=1
 end
end

function check_exit()
 local lv=cur_lv
 local ex,ey=lv.exitx*8,lv.exity*8
 if overlap({x=ex,y=ey,w=8,h=8},pl) then
  if level>=#levels then
   fade_to(function() init_win() end)
  else
   sfx(17)
   fade_to(function() start_level(level+1) end)
  end
  state="win_wait"
 end
end

function draw_game()
 local lv=cur_lv
 apply_camera()
 draw_background()
 local p=level_pals[lv.pal]
 for k,v in pairs(p) do pal(k,v) end
 map(lv.mx,lv.my,0,0,lv.w,lv.h,1)
 pal()
 palt(0,false)
 palt(14,true)
 draw_crumbles()
 draw_switches()
 draw_pickups()
 draw_exit()
 draw_actors()
 if state!="dead" then draw_player(pl) end
 draw_parts()
 map(lv.mx,lv.my,0,0,lv.w,lv.h,2)
 draw_floats()
 camera()
 draw_hud()
 draw_banner()
 if state=="dead" then draw_dead() end
 if state=="pause" then draw_pause() end
end

function draw_background()
 local lv=cur_lv
 local px=cam_x*0.5
 for i=0,3 do
  local x=(i*64-px%64)+cam_x
  spr(96,x,cam_y+20,4,2)
  spr(100,x+32,cam_y+80,4,2)
 end
 for i=0,15 do
  local x=(i*23+t*0.1)%(lv.w*8)
  local y=(i*37)%(lv.h*8)
  pset(x,y,1)
 end
end

function draw_exit()
 local lv=cur_lv
 local ex,ey=lv.exitx*8,lv.exity*8
 local f=flr(t/6)%4
 spr(112+f,ex,ey)
 if t%10==0 then
  spawn_part(ex+rnd(8),ey+8,0,-0.4,rnd({11,12,7}),30,"spark")
 end
end

function draw_hud()
 rectfill(0,0,127,8,0)
 for i=1,pl.maxhp do
  spr(i<=pl.hp and 52 or 54,1+(i-1)*8,0)
 end
 spr(48,40,0)
 print(gems.."/"..total_gems,50,2,7)
 if pl.keys>0 then
  spr(53,74,0)
  print("x"..pl.keys,83,2,10)
 end
 print(fmt_time(level_time),100,2,6)
 if not pl.can_dash then
  circfill(35,4,2,5)
 else
  circfill(35,4,2,12)
 end
end

function draw_dead()
 local h=min(dead_t,30)
 rectfill(0,64-h,127,64+h,0)
 if dead_t>30 then
  print_center("you fell",54,8,2)
  print_center("deaths: "..deaths,64,6,0)
  if dead_t>60 and t%30<20 then
   print_center("press \x8e to retry",76,7,0)
  end
 end
end

-- pause

pause_sel=1
pause_opts={"resume","restart","music","quit to title"}

function update_pause()
 if btnp(2) then pause_sel=max(1,pause_sel-1) sfx(1) end
 if btnp(3) then pause_sel=min(#pause_opts,pause_sel+1) sfx(1) end
 if btnp(4) or btnp(6) then
  local o=pause_opts[pause_sel]
  sfx(2)
  if o=="resume" or btnp(6) then
   state="game"
  elseif o=="restart" then
   state="game"
   restart_level()
  elseif o=="music" then
   toggle_music()
  elseif o=="quit to title" then
   fade_to(init_title)
  end
 end
 if btnp(5) then state="game" end
end

function draw_pause()
 rectfill(24,40,103,92,0)
 rect(24,40,103,92,6)
 print_center("paused",44,7,0)
 for i,o in ipairs(pause_opts) do
  local s=o
  if o=="music" then s="music: "..(music_on and "on" or "off") end
  local c=i==pause_sel and 10 or 6
  if i==pause_sel then
   print(">",30,48+i*9,10)
  end
  print(s,36,48+i*9,c)
 end
end

-- ambient effects

drips={}

function update_ambient()
 local lv=cur_lv
 if t%20==0 then
  local x=flr(rnd(lv.w))
  for y=0,lv.h-2 do
   if fget(mget(lv.mx+x,lv.my+y),f_solid) and not fget(mget(lv.mx+x,lv.my+y+1),f_solid) then
    if rnd()<0.3 then
     spawn_part(x*8+rnd(8),y*8+8,0,0,12,120,"drip")
    end
    break
   end
  end
 end
 if pl.swimming and t%12==0 then
  spawn_part(pl.x+3,pl.y,0,-0.5,7,60,"bubble")
 end
 if pl.grounded and abs(pl.dx)>1.2 and t%5==0 then
  spawn_part(pl.x+3,pl.y+7,-pl.dx*0.2,-0.2,5,10,"dust")
 end
end

-- win screen

win_t=0
win_rows={}

function init_win()
 state="win"
 win_t=0
 local total=0
 for i=1,#levels do total+=1 end
 if best_time==0 or level_time<best_time then
  best_time=level_time
  dset(0,best_time)
 end
 win_rows={
  {"caverns cleared",total},
  {"gems found",gems},
  {"deaths",deaths},
  {"last level time",fmt_time(level_time)}
 }
 if music_on then music(24,1000,3) end
end

function update_win()
 win_t+=1
 if win_t%8==0 then
  spawn_part(rnd(128),130,rnd(0.4)-0.2,-0.5-rnd(1),rnd({8,9,10,11,12,14}),200,"spark")
 end
 update_parts()
 if win_t>90 and (btnp(4) or btnp(5)) then
  fade_to(init_title)
 end
end

function draw_win()
 draw_parts()
 print_center("you escaped!",24,10,4)
 for i,r in ipairs(win_rows) do
  if win_t>20+i*15 then
   local y=40+i*12
   print(r[1],20,y,6)
   local v=tostr(r[2])
   print(v,108-#v*4,y,7)
   line(20+#r[1]*4+2,y+4,106-#v*4,y+4,1)
  end
 end
 if win_t>90 and win_t%40<30 then
  print_center("press \x8e",110,7,0)
 end
end

-- dialogue

dlg=nil
dlg_queue={}

function say(who,text,col)
 add(dlg_queue,{who=who,text=text,col=col or 7})
 if not dlg then next_dialogue() end
end

function next_dialogue()
 if #dlg_queue==0 then
  dlg=nil
  return
 end
 dlg=deli(dlg_queue,1)
 dlg.shown=0
 dlg.lines=wrap_text(dlg.text,28)
 dlg.t=0
end

function wrap_text(s,w)
 local out={}
 local line=""
 for word in all(split(s," ")) do
  if #line+#word+1>w then
   add(out,line)
   line=word
  elseif line=="" then
   line=word
  else
   line=line.." "..word
  end
 end
 if #line>0 then add(out,line) end
 return out
end

function update_dialogue()
 if not dlg then return false end
 dlg.t+=1
 local total=0
 for l in all(dlg.lines) do total+=#l end
 if dlg.shown<total then
  dlg.shown+=0.5
  if btnp(4) then dlg.shown=total end
  if t%4==0 then sfx(18) end
 elseif btnp(4) then
  next_dialogue()
 end
 return true
end

function draw_dialogue()
 if not dlg then return end
 local h=#dlg.lines*7+12
 local y=124-h
 rectfill(2,y,125,124,0)
 rect(2,y,125,124,dlg.col)
 print(dlg.who,6,y+3,dlg.col)
 local left=flr(dlg.shown)
 for i,l in ipairs(dlg.lines) do
  local s=sub(l,1,left)
  left-=#l
  print(s,6,y+4+i*7,7)
  if left<=0 then break end
 end
 if dlg.shown>=99 and t%30<15 then
  print("\x8e",117,118,6)
 end
end

-- npcs

npcs={}

function make_npc(x,y,name,lines)
 return {x=x,y=y,w=8,h=8,name=name,lines=lines,talked=0,spr=56}
end

function update_npcs()
 for n in all(npcs) do
  n.near=dist(n,pl)<14
  if n.near and btnp(2) and not dlg then
   n.talked+=1
   local l=n.lines[min(n.talked,#n.lines)]
   say(n.name,l,11)
  end
 end
end

function draw_npcs()
 for n in all(npcs) do
  spr(n.spr+flr(t/20)%2,n.x,n.y,1,1,pl.x<n.x)
  if n.near and not dlg then
   print("\x94",n.x+2,n.y-8+sin(t/30),7)
  end
 end
end

hermit_lines={
 "oh, a visitor. nobody comes down here any more, not since the water rose.",
 "the moss glows brighter the deeper you go. follow it and you will find the way out.",
 "if you see the beetles with the shiny backs, do not jump on them. they bite.",
 "take care in the long drop. the ledges crumble when you stand on them too long.",
 "i have been here so long i have forgotten the colour of the sky."
}

miner_lines={
 "the old lift is broken. you will have to climb.",
 "there were gems everywhere once. the bats took most of them, i think.",
 "press down to let go of a ladder, or jump off it. simple!"
}

-- boss: the cave worm

worm=nil

function make_worm(x,y)
 local w={
  x=x,y=y,hp=24,maxhp=24,
  segs={},mode="burrow",t=0,
  tx=x,ty=y,spd=1.2,flash=0,
  phase=1
 }
 for i=1,12 do
  add(w.segs,{x=x,y=y+i*4,r=5-i*0.25})
 end
 return w
end

function update_worm(w)
 w.t+=1
 if w.flash>0 then w.flash-=1 end
 local head=w.segs[1]
 if w.mode=="burrow" then
  w.tx=pl.x+sin(w.t/90)*40
  w.ty=cur_lv.h*8+20
  if w.t%150==0 then
   w.mode="rise"
   w.tx=pl.x
   w.ty=pl.y-20
   sfx(19)
   shake=6
  end
 elseif w.mode=="rise" then
  if abs(head.y-w.ty)<4 then
   w.mode="swing"
   w.t=0
  end
 elseif w.mode=="swing" then
  w.tx=pl.x+cos(w.t/60)*30
  w.ty=pl.y-30+sin(w.t/40)*10
  if w.t%45==0 then
   worm_spit(w)
  end
  if w.t>240 then
   w.mode="burrow"
   w.t=0
  end
 end
 local a=atan2(w.tx-head.x,w.ty-head.y)
 local spd=w.spd+(w.phase-1)*0.4
 head.x+=cos(a)*spd
 head.y+=sin(a)*spd
 for i=2,#w.segs do
  local s,p=w.segs[i],w.segs[i-1]
  local dx,dy=p.x-s.x,p.y-s.y
  local d=sqrt(dx*dx+dy*dy)
  if d>4 then
   s.x+=dx*(d-4)/d
   s.y+=dy*(d-4)/d
  end
 end
 for i,s in ipairs(w.segs) do
  local box={x=s.x-s.r,y=s.y-s.r,w=s.r*2,h=s.r*2}
  if overlap(box,pl) then
   if i==1 and pl.dash_t>0 and w.flash==0 then
    hurt_worm(w,2)
   elseif pl.inv_t==0 then
    hurt_player(pl,1)
   end
  end
 end
end

function worm_spit(w)
 local head=w.segs[1]
 local a=atan2(pl.x-head.x,pl.y-head.y)
 for i=-1,1 do
  add(worm_shots,{
   x=head.x,y=head.y,
   dx=cos(a+i*0.06)*1.4,
   dy=sin(a+i*0.06)*1.4,
   t=0
  })
 end
 sfx(20)
end

worm_shots={}

function update_worm_shots()
 for s in all(worm_shots) do
  s.x+=s.dx
  s.y+=s.dy
  s.t+=1
  if s.t%3==0 then
   spawn_part(s.x,s.y,0,0,11,10,"trail")
  end
  if overlap({x=s.x-2,y=s.y-2,w=4,h=4},pl) then
   hurt_player(pl,1)
   del(worm_shots,s)
  elseif solid_at(s.x,s.y) or s.t>200 then
   del(worm_shots,s)
  end
 end
end

function hurt_worm(w,n)
 w.hp-=n
 w.flash=20
 shake=6
 freeze=4
 sfx(21)
 pl.dx=-pl.dx*1.5
 pl.dy=-2
 if w.hp<=w.maxhp/2 then w.phase=2 end
 if w.hp<=w.maxhp/4 then w.phase=3 end
 if w.hp<=0 then
  kill_worm(w)
 end
end

function kill_worm(w)
 for s in all(w.segs) do
  for i=1,6 do
   local a=rnd()
   spawn_part(s.x,s.y,cos(a)*rnd(2),sin(a)*rnd(2),rnd({3,11,10}),40,"spark")
  end
 end
 worm=nil
 shake=12
 freeze=10
 sfx(22)
 say("hermit","you did it! the way out is open now. go, quickly!",11)
end

function draw_worm(w)
 for i=#w.segs,1,-1 do
  local s=w.segs[i]
  local c=i%2==0 and 3 or 11
  if w.flash>0 and t%4<2 then c=7 end
  circfill(s.x,s.y,s.r,c)
  circ(s.x,s.y,s.r,1)
 end
 local h=w.segs[1]
 pset(h.x-2,h.y-1,8)
 pset(h.x+2,h.y-1,8)
 for s in all(worm_shots) do
  circfill(s.x,s.y,2,11)
  pset(s.x,s.y,7)
 end
end

function draw_worm_bar(w)
 local x0,x1=20,107
 rectfill(x0-1,120,x1+1,125,0)
 local f=w.hp/w.maxhp
 rectfill(x0,121,x0+(x1-x0)*f,124,8)
 rect(x0-1,120,x1+1,125,6)
 print("cave worm",x0,113,7)
end

-- vectors and helpers

function v(x,y) return {x=x,y=y} end
function vadd(a,b) return v(a.x+b.x,a.y+b.y) end
function vsub(a,b) return v(a.x-b.x,a.y-b.y) end
function vmul(a,s) return v(a.x*s,a.y*s) end
function vlen(a) return sqrt(a.x*a.x+a.y*a.y) end
function vnorm(a)
 local l=vlen(a)
 if l==0 then return v(0,0) end
 return v(a.x/l,a.y/l)
end
function vdot(a,b) return a.x*b.x+a.y*b.y end
function vlerp(a,b,f) return v(a.x+(b.x-a.x)*f,a.y+(b.y-a.y)*f) end

function lerp(a,b,f) return a+(b-a)*f end
function clamp(x,a,b) return max(a,min(b,x)) end
function sgn0(x) return x>0 and 1 or x<0 and -1 or 0 end
function round(x) return flr(x+0.5) end
function chance(p) return rnd()<p end
function pick(t) return t[1+flr(rnd(#t))] end

function ease_out(f) return 1-(1-f)*(1-f) end
function ease_in(f) return f*f end
function ease_inout(f)
 if f<0.5 then return 2*f*f end
 return 1-(-2*f+2)^2/2
end

function shuffle(t)
 for i=#t,2,-1 do
  local j=flr(rnd(i))+1
  t[i],t[j]=t[j],t[i]
 end
 return t
end

function copy_table(t)
 local r={}
 for k,v in pairs(t) do
  if type(v)=="table" then
   r[k]=copy_table(v)
  else
   r[k]=v
  end
 end
 return r
end

function count_if(t,f)
 local n=0
 for v in all(t) do
  if f(v) then n+=1 end
 end
 return n
end

function filter(t,f)
 local r={}
 for v in all(t) do
  if f(v) then add(r,v) end
 end
 return r
end

function map_t(t,f)
 local r={}
 for i,v in ipairs(t) do r[i]=f(v) end
 return r
end

function sort(t,f)
 f=f or function(a,b) return a<b end
 for i=2,#t do
  local v=t[i]
  local j=i-1
  while j>=1 and f(v,t[j]) do
   t[j+1]=t[j]
   j-=1
  end
  t[j+1]=v
 end
 return t
end

function str_rep(s,n)
 local r=""
 for i=1,n do r..=s end
 return r
end

function trim(s)
 local a,b=1,#s
 while a<=b and sub(s,a,a)==" " do a+=1 end
 while b>=a and sub(s,b,b)==" " do b-=1 end
 return sub(s,a,b)
end

function starts_with(s,p)
 return sub(s,1,#p)==p
end

-- table parsing: "a=1,b=2,c=hello"

function parse_kv(s)
 local r={}
 for pair in all(split(s,",")) do
  local kv=split(pair,"=")
  local k,val=kv[1],kv[2]
  if val=="true" then
   val=true
  elseif val=="false" then
   val=false
  elseif tonum(val) then
   val=tonum(val)
  end
  r[k]=val
 end
 return r
end

function parse_list(s)
 local r={}
 for item in all(split(s,"|")) do
  add(r,parse_kv(item))
 end
 return r
end

enemy_defs=parse_list("name=slime,hp=1,spd=0.3,spr=20,pts=10|name=bat,hp=1,spd=1,spr=22,pts=15|name=spider,hp=2,spd=4,spr=25,pts=20|name=beetle,hp=3,spd=0.5,spr=27,pts=25,armored=true|name=worm,hp=24,spd=1.2,spr=0,pts=500")

item_defs=parse_list("name=gem,spr=48,sfx=12,value=1|name=heart,spr=52,sfx=13,value=1|name=key,spr=53,sfx=14,value=1|name=map,spr=55,sfx=14,value=0")

-- lighting

light_r=40
dark_pats={0b0000000000000000,0b1010010110100101,0b1111101011111010,0b1111111111111111}

function draw_lighting()
 if not cur_lv.dark then return end
 local cx,cy=pl.x+3-cam_x,pl.y+4-cam_y
 local r=light_r+sin(t/50)*2
 for y=0,127,4 do
  local dy=abs(y+2-cy)
  if dy>r then
   fillp(dark_pats[4])
   rectfill(0,y,127,y+3,0)
  else
   local w=sqrt(r*r-dy*dy)
   fillp(dark_pats[4])
   rectfill(0,y,cx-w-8,y+3,0)
   rectfill(cx+w+8,y,127,y+3,0)
   fillp(dark_pats[3])
   rectfill(cx-w-8,y,cx-w-4,y+3,0)
   rectfill(cx+w+4,y,cx+w+8,y+3,0)
   fillp(dark_pats[2])
   rectfill(cx-w-4,y,cx-w,y+3,0)
   rectfill(cx+w,y,cx+w+4,y+3,0)
  end
 end
 fillp()
 for p in all(pickups) do
  if not p.got and p.kind=="gem" then
   circ(p.x+4-cam_x,p.y+4-cam_y,3+sin(t/20),12)
  end
 end
end

-- cutscenes with coroutines

scene=nil

function play_scene(f)
 scene=cocreate(f)
end

function update_scene()
 if not scene then return false end
 if costatus(scene)=="dead" then
  scene=nil
  return false
 end
 local ok,err=coresume(scene)
 if not ok then
  printh("scene error: "..tostr(err))
  scene=nil
 end
 return true
end

function wait(n)
 for i=1,n do yield() end
end

function wait_dialogue()
 while dlg do yield() end
end

function scene_intro()
 cam_target=v(pl.x-60,pl.y-64)
 wait(30)
 say("you","where am i? the last thing i remember is the ground giving way...",7)
 wait_dialogue()
 wait(20)
 say("you","there is light coming from somewhere ahead. better keep moving.",7)
 wait_dialogue()
end

function scene_worm()
 shake=10
 sfx(19)
 wait(40)
 say("hermit","it woke up! the worm! dash into its head when it comes close!",11)
 wait_dialogue()
 worm=make_worm(cur_lv.w*4,cur_lv.h*8+20)
end

-- save data layout
-- 0 best time
-- 1 deaths
-- 2 music off flag
-- 3 last level
-- 4..11 gems per level
-- 12 achievements bits

function save_progress()
 dset(3,level)
 local prev=dget(3+level)
 if gems>prev then dset(3+level,gems) end
 dset(12,ach_bits)
end

function load_progress()
 ach_bits=dget(12)
 local sum=0
 for i=1,#levels do
  sum+=dget(3+i)
 end
 return sum
end

-- achievements

ach_bits=0
achievements={
 {id=0,name="first steps",desc="clear the first cavern"},
 {id=1,name="gem hunter",desc="find every gem in one cavern"},
 {id=2,name="untouchable",desc="clear a cavern without getting hurt"},
 {id=3,name="speedrunner",desc="clear a cavern in under 30 seconds"},
 {id=4,name="worm food",desc="die to the cave worm"},
 {id=5,name="exterminator",desc="defeat 50 enemies"},
 {id=6,name="deep diver",desc="stay under water for 10 seconds"},
 {id=7,name="survivor",desc="escape the caverns"}
}
ach_popup=nil
ach_t=0

function unlock(id)
 if ach_bits&(1<<id)!=0 then return end
 ach_bits|=1<<id
 dset(12,ach_bits)
 for a in all(achievements) do
  if a.id==id then
   ach_popup=a
   ach_t=120
   sfx(23)
  end
 end
end

function draw_ach_popup()
 if ach_t<=0 then return end
 ach_t-=1
 local y=ach_t>100 and (120-ach_t)-20 or ach_t<20 and ach_t-20 or 0
 rectfill(14,y,113,y+17,1)
 rect(14,y,113,y+17,12)
 spr(57,17,y+5)
 print(ach_popup.name,28,y+3,7)
 print(ach_popup.desc,28,y+10,6)
end

-- minimap

function draw_minimap(x0,y0)
 local lv=cur_lv
 rectfill(x0-1,y0-1,x0+lv.w,y0+lv.h,0)
 for y=0,lv.h-1 do
  for x=0,lv.w-1 do
   local tl=mget(lv.mx+x,lv.my+y)
   if fget(tl,f_solid) then
    pset(x0+x,y0+y,5)
   elseif fget(tl,f_water) then
    pset(x0+x,y0+y,1)
   end
  end
 end
 pset(x0+flr(pl.x/8),y0+flr(pl.y/8),t%10<5 and 7 or 8)
 pset(x0+lv.exitx,y0+lv.exity,11)
end

-- custom sound effects written into sfx memory

function make_sfx(n,notes,speed)
 local addr=0x3200+68*n
 for i=0,31 do
  local nt=notes[i+1]
  local val=0
  if nt then
   val=nt.pitch|(nt.wave<<6)|(nt.vol<<9)|(nt.fx<<12)
  end
  poke2(addr+i*2,val)
 end
 poke(addr+64,0)
 poke(addr+65,speed or 8)
 poke(addr+66,0)
 poke(addr+67,0)
end

function make_arpeggio(n,base,steps,wave)
 local notes={}
 for i=1,32 do
  local s=steps[(i-1)%#steps+1]
  local vol=max(0,7-flr(i/5))
  add(notes,{pitch=base+s,wave=wave or 1,vol=vol,fx=0})
 end
 make_sfx(n,notes,4)
end

function init_sounds()
 make_arpeggio(40,24,{0,4,7,12},1)
 make_arpeggio(41,26,{0,3,7,10},2)
 make_arpeggio(42,29,{0,5,9,12},5)
 local zap={}
 for i=1,12 do
  add(zap,{pitch=48-i*3,wave=3,vol=7-flr(i/2),fx=0})
 end
 make_sfx(43,zap,2)
end

-- weather: falling spores

spores={}

function init_spores(n)
 spores={}
 for i=1,n do
  add(spores,{x=rnd(128),y=rnd(128),s=0.1+rnd(0.3),ph=rnd()})
 end
end

function update_spores()
 for s in all(spores) do
  s.y+=s.s
  s.x+=sin(s.ph+t/200)*0.2
  if s.y>128 then
   s.y=0
   s.x=rnd(128)
  end
 end
end

function draw_spores()
 for s in all(spores) do
  local c=s.s>0.3 and 11 or 3
  pset(s.x,s.y,c)
 end
end

-- extra levels stored as strings
-- each row is run-length coded: a hex tile byte followed by a count digit

function decode_level(s,mx,my,w)
 local x,y=0,0
 local i=1
 while i<=#s do
  local c=sub(s,i,i)
  if c=="/" then
   x=0
   y+=1
   i+=1
  else
   local tl=tonum("0x"..sub(s,i,i+1))
   local n=tonum("0x"..sub(s,i+2,i+2))+1
   for k=1,n do
    if x<w then mset(mx+x,my+y,tl) end
    x+=1
   end
   i+=3
  end
 end
end

function encode_level(mx,my,w,h)
 local out=""
 for y=0,h-1 do
  local x=0
  while x<w do
   local tl=mget(mx+x,my+y)
   local n=1
   while x+n<w and n<16 and mget(mx+x+n,my+y)==tl do n+=1 end
   out..=sub(tostr(tl,true),5,6)..sub(tostr(n-1,true),6,6)
   x+=n
  end
  if y<h-1 then out..="/" end
 end
 return out
end

-- autotiling: pick the wall tile from its neighbours

autotile_map={[0]=16,17,18,19,32,33,34,35,36,37,38,39,40,41,42,43}

function autotile(mx,my,w,h)
 for y=my,my+h-1 do
  for x=mx,mx+w-1 do
   if mget(x,y)==16 then
    local m=0
    if mget(x,y-1)==16 or y==my then m|=1 end
    if mget(x+1,y)==16 or x==mx+w-1 then m|=2 end
    if mget(x,y+1)==16 or y==my+h-1 then m|=4 end
    if mget(x-1,y)==16 or x==mx then m|=8 end
    mset(x,y,autotile_map[m])
   end
  end
 end
end

-- replays: record inputs each frame, play them back later

replay={}
replay_pos=0
replay_mode="off"

function start_recording()
 replay={}
 replay_mode="rec"
end

function record_frame()
 if replay_mode!="rec" then return end
 local b=btn()
 local last=replay[#replay]
 if last and last.b==b and last.n<255 then
  last.n+=1
 else
  add(replay,{b=b,n=1})
 end
end

function start_playback()
 replay_mode="play"
 replay_pos=1
 replay_left=replay[1] and replay[1].n or 0
end

function playback_buttons()
 if replay_mode!="play" then return btn() end
 local r=replay[replay_pos]
 if not r then
  replay_mode="off"
  return 0
 end
 replay_left-=1
 if replay_left<=0 then
  replay_pos+=1
  replay_left=replay[replay_pos] and replay[replay_pos].n or 0
 end
 return r.b
end

function replay_size()
 return #replay*2
end

-- high scores

scores={}

function load_scores()
 scores={}
 for i=0,4 do
  local v=dget(20+i)
  if v>0 then
   add(scores,{time=v,name=chr(dget(25+i*3),dget(26+i*3),dget(27+i*3))})
  end
 end
end

function add_score(tm,name)
 add(scores,{time=tm,name=name})
 sort(scores,function(a,b) return a.time<b.time end)
 while #scores>5 do deli(scores,#scores) end
 for i=1,#scores do
  local s=scores[i]
  dset(19+i,s.time)
  dset(22+i*3,ord(s.name,1))
  dset(23+i*3,ord(s.name,2))
  dset(24+i*3,ord(s.name,3))
 end
end

function draw_scores(y)
 print_center("best escapes",y,10,4)
 for i,s in ipairs(scores) do
  local txt=i..". "..s.name.."  "..fmt_time(s.time)
  print_center(txt,y+4+i*8,i==1 and 7 or 6,0)
 end
 if #scores==0 then
  print_center("none yet",y+12,5,0)
 end
end

-- name entry

name_chars="abcdefghijklmnopqrstuvwxyz0123456789 "
name_buf={1,1,1}
name_pos=1

function update_name_entry()
 if btnp(0) then name_pos=max(1,name_pos-1) end
 if btnp(1) then name_pos=min(3,name_pos+1) end
 if btnp(2) then
  name_buf[name_pos]=(name_buf[name_pos]-2)%#name_chars+1
  sfx(1)
 end
 if btnp(3) then
  name_buf[name_pos]=name_buf[name_pos]%#name_chars+1
  sfx(1)
 end
 if btnp(4) then
  local n=""
  for i=1,3 do n..=sub(name_chars,name_buf[i],name_buf[i]) end
  add_score(level_time,n)
  return true
 end
 return false
end

function draw_name_entry(y)
 print_center("enter your name",y,7,0)
 for i=1,3 do
  local c=sub(name_chars,name_buf[i],name_buf[i])
  local x=52+(i-1)*10
  print(c,x,y+12,i==name_pos and 10 or 6)
  if i==name_pos then
   print("\x94",x,y+4,5)
   print("\x83",x,y+20,5)
  end
 end
end

-- wavy and typed text effects

function wavy_print(s,x,y,c,amp,spd)
 for i=1,#s do
  local ch=sub(s,i,i)
  local oy=sin((t*spd+i*3)/30)*amp
  print(ch,x+(i-1)*4,y+oy,c)
 end
end

function rainbow_print(s,x,y)
 local cols={8,9,10,11,12,14}
 for i=1,#s do
  local c=cols[(flr(t/4)+i)%#cols+1]
  print(sub(s,i,i),x+(i-1)*4,y,c)
 end
end

function shadow_print(s,x,y,c,sc)
 print(s,x+1,y+1,sc or 1)
 print(s,x,y,c)
end

-- credits

credits={
 "moss caverns",
 "",
 "design and code",
 "the voleta team",
 "",
 "graphics",
 "sprites drawn in the sprite editor",
 "",
 "music and sound",
 "four channels, sixty-four sfx",
 "",
 "thanks for playing!"
}
credits_y=128

function update_credits()
 credits_y-=0.25
 if credits_y<-#credits*10 then
  credits_y=128
  return true
 end
 return false
end

function draw_credits()
 for i,l in ipairs(credits) do
  local y=credits_y+(i-1)*10
  if y>-8 and y<128 then
   local c=(i==1 or l=="thanks for playing!") and 10 or 6
   print_center(l,y,c,0)
  end
 end
end

extra_levels={
 "10f10f/10000010000010011000210000410100a100001100/10000f00d100/10000f00d100/10000411000f007100/10000f00d100/10000f00d100/10000150000f00a100/10000f00d100/10000f003300410007100/10f10f/10f10f/10f10f/10f10f/10f10f/10f10f",
 "10f10f/10000210000c10000b100/10000610050000011000f110001100/10000f00d100/10000010000050000210000210000f001100/10000610000f005100/10000a10000c500003100/100002500007110003110003100006100/10000f00d100/10000910000f002100/10000110000e500006110001110100/10000f00d100/100000300008300001300000302003300005100/10f10f/10f10f/10f10f",
 "10f10f/10000f00d100/10000f001500000100008100/10000750000311000f100/10000510000510000f100/10000111000a100004100008100/10000211000c100003110001100003100/10000f003100007500100/10000f00d100/100110001100009100007500005100/10000f00d100/10000f00d100/10000f00d100/10000541000243000040000d300001100/10f10f/10f10f",
 "10f10f/10000f00d100/10000f00d100/10000a10000f001100/10000f00d100/10000f00d100/10000f00d100/10000f002100006110001100/10000f007110000500000110000100/10000d10000c100000100/10000f10000c100/10000f00d100/10000f00030000b100/10000130000030000630000043000030000c100/10f10f/10f10f",
 "10f10f/10000050000610000f003100/10000211000f005500002100/10011000450000f001101002100/10100f006110002100000100/100007100009100003100500003100/10000f00d100/10000750000610000c100/10000f00d100/10000f00d100/10000e300008430003100/10f10f/10f10f/10f10f/10f10f/10f10f",
 "10f10f/10000f00d100/10000410000f007100/10000f00d100/10000a110008100007100/10000f50000c100/10000310000450000e110002100/10000c11000b110002100/10000410000611000f100/10000f00d100/10000f00d100/100000300009300005430004300002430100/10000040030000330000030000f003100/10f10f/10f10f/10f10f",
 "10f10f/10000f00d100/10000510000f006100/10000111000750000150000010000c100/10000911000f002100/10000a10000311000c100/10000f00a100001100/10000a100001100003500004100003100/10000850000010000210000d100/10000910000f002100/10000f00d100/10000f00d100/10000f00d100/10000030000343000630000a301400000100/10f10f/10f10f",
 "10f10f/10000011000510000f002100110100/10000f005500006100/10000d100003500009100/100001100009110009500004100/10000010000711000f002100/10000410000911050000b100/10000f00d100/10000f00d100/10000f00d100/10000f00d100/10000243000630000f001100/10f10f/10f10f/10f10f/10f10f",
}

function load_extra_level(n)
 local lv={name="deep cave "..n,mx=0,my=32,w=32,h=16,px=2,py=2,exitx=29,exity=2,pal=1+n%6,dark=n>4}
 decode_level(extra_levels[n],lv.mx,lv.my,lv.w)
 autotile(lv.mx,lv.my,lv.w,lv.h)
 for y=1,lv.h-2 do
  if mget(lv.mx+2,lv.my+y)==0 and fget(mget(lv.mx+2,lv.my+y+1),f_solid) then
   lv.py=y
   break
  end
 end
 return lv
end

-- tweens

tweens={}

function tween(obj,prop,to,frames,ease,cb)
 add(tweens,{
  obj=obj,prop=prop,
  from=obj[prop],to=to,
  t=0,n=frames,
  ease=ease or ease_out,
  cb=cb
 })
end

function update_tweens()
 for tw in all(tweens) do
  tw.t+=1
  local f=tw.ease(min(tw.t/tw.n,1))
  tw.obj[tw.prop]=lerp(tw.from,tw.to,f)
  if tw.t>=tw.n then
   del(tweens,tw)
   if tw.cb then tw.cb(tw.obj) end
  end
 end
end

-- emitters

emitters={}

emitter_kinds={
 torch={rate=3,c={8,9,10},life=20,dx=0.2,dy=-0.6,kind="spark"},
 steam={rate=6,c={6,7,13},life=40,dx=0.1,dy=-0.3,kind="smoke"},
 glow={rate=10,c={11,3},life=60,dx=0.3,dy=-0.1,kind="dust"},
 waterfall={rate=1,c={12,1,7},life=30,dx=0.1,dy=1.2,kind="drip"}
}

function add_emitter(x,y,kind)
 add(emitters,{x=x,y=y,def=emitter_kinds[kind],t=flr(rnd(10))})
end

function update_emitters()
 for e in all(emitters) do
  e.t+=1
  local d=e.def
  if e.t%d.rate==0 and abs(e.x-pl.x)<100 then
   spawn_part(e.x+rnd(4)-2,e.y,(rnd(2)-1)*d.dx,d.dy*(0.5+rnd(0.5)),rnd(d.c),d.life,d.kind)
  end
 end
end

-- object pool for shots

pool={}

function pool_get()
 for o in all(pool) do
  if not o.live then
   o.live=true
   return o
  end
 end
 local o={live=true}
 add(pool,o)
 return o
end

function pool_release(o)
 o.live=false
end

function pool_count()
 return count_if(pool,function(o) return o.live end)
end

-- shop between levels

shop_items={
 {name="extra heart",cost=5,spr=52,buy=function() pl.maxhp+=1 pl.hp=pl.maxhp end},
 {name="lantern",cost=8,spr=58,buy=function() light_r+=16 end},
 {name="boots",cost=6,spr=59,buy=function() maxrun+=0.3 end},
 {name="dash charm",cost=10,spr=60,buy=function() dash_bonus=true end}
}
shop_sel=1

function update_shop()
 if btnp(2) then shop_sel=(shop_sel-2)%#shop_items+1 sfx(1) end
 if btnp(3) then shop_sel=shop_sel%#shop_items+1 sfx(1) end
 if btnp(4) then
  local it=shop_items[shop_sel]
  if it.sold then
   sfx(24)
  elseif gems>=it.cost then
   gems-=it.cost
   it.sold=true
   it.buy()
   sfx(12)
   add_float("bought!",64,60,11)
  else
   sfx(24)
   shake=2
  end
 end
 if btnp(5) then return true end
 return false
end

function draw_shop()
 rectfill(8,16,119,111,0)
 rect(8,16,119,111,9)
 print_center("the hermit's shop",20,9,4)
 for i,it in ipairs(shop_items) do
  local y=26+i*16
  if i==shop_sel then rectfill(10,y-2,117,y+11,1) end
  spr(it.spr,14,y)
  local c=it.sold and 5 or 7
  print(it.name,26,y,c)
  print(it.sold and "sold" or it.cost.." gems",26,y+6,it.sold and 5 or 12)
 end
 print("gems: "..gems,12,104,12)
 print("\x97 leave",88,104,6)
end

-- debug overlay, left in from development

debug_on=false
debug_lines={}

function dbg(s)
 add(debug_lines,tostr(s))
 if #debug_lines>12 then deli(debug_lines,1) end
end

function draw_debug()
 if not debug_on then return end
 local y=10
 print("cpu "..flr(stat(1)*100).."%",2,y,11) y+=6
 print("mem "..flr(stat(0)).."k",2,y,11) y+=6
 print("parts "..#parts,2,y,11) y+=6
 print("actors "..#actors,2,y,11) y+=6
 print("pl "..flr(pl.x)..","..flr(pl.y).." "..(pl.grounded and "g" or "a"),2,y,11) y+=6
 print("dx "..pl.dx.." dy "..pl.dy,2,y,11) y+=6
 for l in all(debug_lines) do
  print(l,2,y,6)
  y+=6
 end
 local mx,my=stat(32),stat(33)
 local tx=flr((mx+cam_x)/8)
 local ty=flr((my+cam_y)/8)
 rect(tx*8-cam_x,ty*8-cam_y,tx*8+7-cam_x,ty*8+7-cam_y,8)
 print(tx..","..ty.." t"..mget(cur_lv.mx+tx,cur_lv.my+ty),mx+4,my,7)
end

function debug_keys()
 if not debug_on then return end
 if stat(30) then
  local k=stat(31)
  if k=="n" then start_level(level%#levels+1) end
  if k=="h" then pl.hp=pl.maxhp end
  if k=="g" then gems+=10 end
  if k=="k" then kill_player(pl) end
  if k=="w" and not worm then play_scene(scene_worm) end
  if k=="e" then printh(encode_level(cur_lv.mx,cur_lv.my,cur_lv.w,cur_lv.h),"@clip") end
 end
end

-- world map screen

world_nodes={
 {x=20,y=100,lv=1},{x=40,y=88,lv=2},{x=62,y=94,lv=3},{x=80,y=78,lv=4},
 {x=60,y=60,lv=5},{x=36,y=48,lv=6},{x=58,y=30,lv=7},{x=90,y=20,lv=8}
}
map_sel=1

function update_world_map()
 local unlocked=max(1,dget(3))
 if btnp(0) or btnp(2) then map_sel=max(1,map_sel-1) sfx(1) end
 if btnp(1) or btnp(3) then map_sel=min(unlocked,map_sel+1) sfx(1) end
 if btnp(4) then
  sfx(2)
  fade_to(function() start_level(world_nodes[map_sel].lv) end)
 end
 if btnp(5) then fade_to(init_title) end
end

function draw_world_map()
 local unlocked=max(1,dget(3))
 for i=1,#world_nodes-1 do
  local a,b=world_nodes[i],world_nodes[i+1]
  local c=i<unlocked and 6 or 1
  for f=0,1,0.1 do
   pset(lerp(a.x,b.x,f),lerp(a.y,b.y,f),c)
  end
 end
 for i,n in ipairs(world_nodes) do
  local c=i<=unlocked and 11 or 5
  circfill(n.x,n.y,3,c)
  circ(n.x,n.y,3,1)
  local g=dget(3+i)
  if g>0 then print(g,n.x+5,n.y-2,12) end
  if i==map_sel then
   circ(n.x,n.y,5+sin(t/30),7)
  end
 end
 local n=world_nodes[map_sel]
 local lv=levels[n.lv]
 rectfill(0,116,127,127,0)
 print_center(lv.name,119,7,0)
end

-- options screen

options={
 {name="music",kind="toggle",get=function() return music_on end,set=function(v) music_on=v dset(2,v and 0 or 1) end},
 {name="screen shake",kind="toggle",get=function() return shake_on end,set=function(v) shake_on=v end},
 {name="particles",kind="range",min=0,max=3,get=function() return part_level end,set=function(v) part_level=v end},
 {name="speedrun timer",kind="toggle",get=function() return timer_on end,set=function(v) timer_on=v end},
 {name="erase save",kind="action",run=function() erase_save() end}
}
shake_on=true
part_level=3
timer_on=true
opt_sel=1
erase_confirm=0

function erase_save()
 if erase_confirm==0 then
  erase_confirm=60
  add_float("press again",64,100,8)
  return
 end
 for i=0,63 do dset(i,0) end
 erase_confirm=0
 best_time=0
 ach_bits=0
 sfx(22)
end

function update_options()
 if erase_confirm>0 then erase_confirm-=1 end
 if btnp(2) then opt_sel=(opt_sel-2)%#options+1 sfx(1) end
 if btnp(3) then opt_sel=opt_sel%#options+1 sfx(1) end
 local o=options[opt_sel]
 if o.kind=="toggle" and (btnp(4) or btnp(0) or btnp(1)) then
  o.set(not o.get())
  sfx(2)
 elseif o.kind=="range" then
  if btnp(0) then o.set(max(o.min,o.get()-1)) sfx(1) end
  if btnp(1) then o.set(min(o.max,o.get()+1)) sfx(1) end
 elseif o.kind=="action" and btnp(4) then
  o.run()
 end
 if btnp(5) then return true end
 return false
end

function draw_options()
 print_center("options",16,7,5)
 for i,o in ipairs(options) do
  local y=30+i*12
  local c=i==opt_sel and 10 or 6
  print(o.name,16,y,c)
  if o.kind=="toggle" then
   print(o.get() and "on" or "off",96,y,o.get() and 11 or 8)
  elseif o.kind=="range" then
   for k=o.min,o.max do
    local x=88+k*8
    rectfill(x,y,x+5,y+4,k<=o.get() and 12 or 1)
   end
  end
 end
 update_floats()
 draw_floats()
end

-- menu state machine

menus={}
menu_stack={}

function push_menu(name)
 add(menu_stack,name)
end

function pop_menu()
 deli(menu_stack,#menu_stack)
end

function top_menu()
 return menu_stack[#menu_stack]
end

menus.options={update=update_options,draw=draw_options}
menus.shop={update=update_shop,draw=draw_shop}
menus.credits={update=update_credits,draw=draw_credits}
menus.map={update=function() update_world_map() return false end,draw=draw_world_map}
menus.scores={update=function() return btnp(5) or btnp(4) end,draw=function() draw_scores(30) end}

function update_menus()
 local m=top_menu()
 if not m then return false end
 if menus[m].update() then
  pop_menu()
  sfx(2)
 end
 return true
end

function draw_menus()
 local m=top_menu()
 if not m then return end
 menus[m].draw()
end

-- water surfaces

water_cols={}

function init_water()
 water_cols={}
 local lv=cur_lv
 for x=0,lv.w*8-1 do
  for y=0,lv.h-1 do
   if fget(mget(lv.mx+flr(x/8),lv.my+y),f_water) then
    add(water_cols,{x=x,y=y*8,h=0,v=0})
    break
   end
  end
 end
end

function splash(x,force)
 for c in all(water_cols) do
  if abs(c.x-x)<6 then
   c.v+=force*(1-abs(c.x-x)/6)
  end
 end
end

function update_water()
 for i=1,#water_cols do
  local c=water_cols[i]
  local l=water_cols[i-1] or c
  local r=water_cols[i+1] or c
  c.v+=(l.h+r.h-2*c.h)*0.1-c.h*0.02
  c.v*=0.96
 end
 for c in all(water_cols) do
  c.h+=c.v
 end
end

function draw_water()
 for c in all(water_cols) do
  pset(c.x,c.y+c.h,12)
  pset(c.x,c.y+c.h+1,1)
 end
end

-- sprite outlines

function spr_outline(n,x,y,c,flp)
 for i=0,15 do pal(i,c) end
 for i=1,4 do
  spr(n,x+dirx[i],y+diry[i],1,1,flp)
 end
 pal()
 palt(0,false)
 palt(14,true)
 spr(n,x,y,1,1,flp)
end

-- screen transitions

trans=nil

function start_transition(kind,cb)
 trans={kind=kind,t=0,cb=cb,done=false}
end

function update_transition()
 if not trans then return end
 trans.t+=1
 if trans.t==20 and trans.cb then
  trans.cb()
 end
 if trans.t>=40 then trans=nil end
end

function draw_transition()
 if not trans then return end
 local f=trans.t<20 and trans.t/20 or (40-trans.t)/20
 if trans.kind=="circle" then
  local r=(1-f)*92
  for y=0,127,2 do
   local dy=y-64
   if abs(dy)>r then
    rectfill(0,y,127,y+1,0)
   else
    local w=sqrt(r*r-dy*dy)
    rectfill(0,y,64-w,y+1,0)
    rectfill(64+w,y,127,y+1,0)
   end
  end
 elseif trans.kind=="wipe" then
  rectfill(0,0,f*128,127,0)
 elseif trans.kind=="blinds" then
  for i=0,7 do
   rectfill(0,i*16,127,i*16+f*16,0)
  end
 end
end

-- moving platforms

platforms={}

function make_platform(x,y,x2,y2,spd)
 return {x=x,y=y,w=16,h=4,ax=x,ay=y,bx=x2,by=y2,f=0,spd=spd or 0.01,dir=1,dx=0,dy=0}
end

function update_platforms()
 for p in all(platforms) do
  local ox,oy=p.x,p.y
  p.f+=p.spd*p.dir
  if p.f>=1 then p.f=1 p.dir=-1 end
  if p.f<=0 then p.f=0 p.dir=1 end
  local e=ease_inout(p.f)
  p.x=lerp(p.ax,p.bx,e)
  p.y=lerp(p.ay,p.by,e)
  p.dx,p.dy=p.x-ox,p.y-oy
  local feet={x=pl.x,y=pl.y+pl.h,w=pl.w,h=2}
  if pl.dy>=0 and overlap(feet,{x=p.x,y=p.y,w=p.w,h=2}) then
   pl.y=p.y-pl.h
   pl.x+=p.dx
   pl.dy=0
   pl.grounded=true
   pl.on_platform=p
  end
 end
end

function draw_platforms()
 for p in all(platforms) do
  spr(84,p.x,p.y)
  spr(85,p.x+8,p.y)
  line(p.ax+8,p.ay+2,p.bx+8,p.by+2,1)
 end
end

-- springs and spikes that pop up

springs={}

function update_springs()
 for s in all(springs) do
  if s.t>0 then s.t-=1 end
  if overlap({x=s.x+1,y=s.y+4,w=6,h=4},pl) and pl.dy>=0 then
   pl.dy=jumpv*1.5
   pl.can_dash=true
   s.t=10
   sfx(25)
   for i=1,6 do
    spawn_part(s.x+4,s.y+6,rnd(2)-1,-rnd(1),7,12,"dust")
   end
  end
 end
end

function draw_springs()
 for s in all(springs) do
  spr(s.t>0 and 87 or 86,s.x,s.y)
 end
end

popspikes={}

function update_popspikes()
 for s in all(popspikes) do
  s.t=(s.t+1)%s.period
  s.up=s.t<s.period/2
  if s.up and overlap({x=s.x+1,y=s.y+3,w=6,h=5},pl) then
   hurt_player(pl,1)
  end
  if s.t==0 then sfx(26) end
 end
end

function draw_popspikes()
 for s in all(popspikes) do
  if s.up then
   spr(88,s.x,s.y)
  elseif s.t>s.period-10 then
   spr(89,s.x,s.y+(s.t%2))
  end
 end
end

-- text box helper used by signs

signs={}

function make_sign(x,y,txt)
 add(signs,{x=x,y=y,txt=txt})
end

function update_signs()
 for s in all(signs) do
  s.near=abs(s.x-pl.x)<10 and abs(s.y-pl.y)<10
 end
end

function draw_signs()
 for s in all(signs) do
  spr(90,s.x,s.y)
  if s.near then
   local lines=wrap_text(s.txt,24)
   local h=#lines*7+4
   local w=0
   for l in all(lines) do w=max(w,#l*4) end
   local x=mid(cam_x+2,s.x+4-w/2,cam_x+124-w)
   local y=s.y-h-6
   rectfill(x-2,y,x+w+1,y+h,7)
   rect(x-2,y,x+w+1,y+h,5)
   for i,l in ipairs(lines) do
    print(l,x,y+3+(i-1)*7,0)
   end
  end
 end
end

sign_texts={
 "jump with \x8e. hold it longer to jump higher.",
 "press \x97 in any direction to dash. it recharges when you land.",
 "slide down walls and jump off them to climb.",
 "the crumbling stones come back after a while.",
 "press a switch to open the door of the same colour.",
 "beware: the beetles' shells are too hard to stomp.",
 "the water slows you down, but you can swim upward with \x8e.",
 "the exit glows green. good luck down there."
}

-- stats screen

function count_stats()
 local s={}
 s.levels=dget(3)
 s.deaths=dget(1)
 s.gems=0
 for i=1,#levels do s.gems+=dget(3+i) end
 s.ach=0
 for i=0,7 do
  if ach_bits&(1<<i)!=0 then s.ach+=1 end
 end
 return s
end

function draw_stats()
 local s=count_stats()
 print_center("your journey",20,7,1)
 local rows={
  {"caverns reached",s.levels.."/"..#levels},
  {"gems collected",tostr(s.gems)},
  {"times fallen",tostr(s.deaths)},
  {"achievements",s.ach.."/8"},
  {"best time",best_time>0 and fmt_time(best_time) or "--"}
 }
 for i,r in ipairs(rows) do
  local y=34+i*10
  print(r[1],12,y,6)
  print(r[2],116-#r[2]*4,y,7)
 end
 for i,a in ipairs(achievements) do
  local got=ach_bits&(1<<a.id)!=0
  spr(got and 57 or 61,4+i*14,104)
 end
end

-- level events: things that happen when the player reaches a place

events={}

function add_event(x,y,w,h,f,once)
 add(events,{x=x,y=y,w=w,h=h,f=f,once=once!=false,done=false})
end

function update_events()
 for e in all(events) do
  if not e.done and overlap(e,pl) then
   e.f()
   if e.once then e.done=true end
  end
 end
end

function setup_events(n)
 events={}
 if n==1 then
  add_event(0,0,32,128,function() play_scene(scene_intro) end)
  add_event(120,80,16,16,function() unlock(0) end)
 elseif n==4 then
  add_event(200,0,16,128,function()
   say("miner","careful, the water is deep here. hold \x8e to swim up.",9)
  end)
 elseif n==8 then
  add_event(96,0,32,128,function() play_scene(scene_worm) end)
 end
end

-- end of level bookkeeping

hurt_this_level=false
kills=0

function on_level_clear()
 save_progress()
 if level==1 then unlock(0) end
 local got=count_if(pickups,function(k) return k.kind=="gem" and k.got end)
 if got==total_gems and total_gems>0 then unlock(1) end
 if not hurt_this_level then unlock(2) end
 if level_time<30*60 then unlock(3) end
 if kills>=50 then unlock(5) end
 hurt_this_level=false
end

-- frame timing helpers

function every(n,o)
 return (t+(o or 0))%n==0
end

function blink(on,off)
 return t%(on+off)<on
end

function secs(n)
 return n*60
end

-- secret code on the title screen

secret={2,2,3,3,0,1,0,1,5,4}
secret_pos=1
secret_on=false

function check_secret()
 for b=0,5 do
  if btnp(b) then
   if secret[secret_pos]==b then
    secret_pos+=1
    if secret_pos>#secret then
     secret_on=not secret_on
     secret_pos=1
     sfx(secret_on and 27 or 28)
     shake=4
    end
   else
    secret_pos=b==secret[1] and 2 or 1
   end
  end
 end
end

-- screen-space effects on the raw screen memory

function screen_dim(rows)
 for y=0,rows-1 do
  local a=0x6000+y*64
  for x=0,63 do
   local v=peek(a+x)
   local lo,hi=v&15,v>>4
   poke(a+x,fade_tbl[lo+1][3]|(fade_tbl[hi+1][3]<<4))
  end
 end
end

function screen_wobble(amp)
 for y=0,127 do
  local off=flr(sin((y+t)/32)*amp)
  if off!=0 then
   local a=0x6000+y*64
   if off>0 then
    memcpy(a+off,a,64-off)
   else
    memcpy(a,a-off,64+off)
   end
  end
 end
end

function screen_scanlines()
 for y=1,127,2 do
  local a=0x6000+y*64
  for x=0,63,2 do
   poke2(a+x,peek2(a+x)&0x7777)
  end
 end
end

-- intro text crawl

intro_lines={
 "the village sits on the edge of",
 "the old mines. nobody goes down",
 "there any more, not since the",
 "water rose and the lights went",
 "out. but yesterday the ground",
 "opened under your feet, and now",
 "the only way home is through.",
}
intro_t=0

function update_intro()
 intro_t+=1
 if btnp(4) or btnp(5) or intro_t>#intro_lines*60+120 then
  return true
 end
 return false
end

function draw_intro()
 for i,l in ipairs(intro_lines) do
  local appear=(i-1)*60
  if intro_t>appear then
   local n=min(#l,flr((intro_t-appear)/2))
   print(sub(l,1,n),4,20+i*9,i==#intro_lines and 11 or 6)
  end
 end
 if blink(20,10) then print("\x8e skip",100,120,5) end
end
