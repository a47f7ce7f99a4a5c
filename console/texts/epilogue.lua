
_end_of_program=1
if _init then _init() end
_set_mainloop_exists(0)
if _mainloop then _set_mainloop_exists(1) end
if _update60 then _set_fps(60) _update=nil else _set_fps(30) end
if not _mainloop and (_draw or _update or _update60) then
 _set_mainloop_exists(2)
 function _mainloop()
  while true do
   _update_buttons(_update60 and 1 or 2)
   _startframe()
   local f,u=stat(7),_update60 or _update
   if f==30 and _update60 then
    _update60() _update_buttons(1)
   elseif f==15 and _update then
    _update() _update_buttons(2)
   end
   _mark_cpu(0)
   if u then u() end
   _mark_cpu(1)
   if _draw then
    local d,i=true,0
    while d and i<stat(11) do
     if _map_display(i) then d=_draw() end
     i+=1
    end
    _map_display(0)
   end
   _mark_cpu(2)
   _update_framerate()
   flip()
  end
 end
end
if _mainloop then _mainloop() end
