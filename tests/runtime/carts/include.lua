#include other.lua
printh("no")
