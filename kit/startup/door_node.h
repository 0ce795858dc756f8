// The door's node: the one node number that everything naming the node to
// the sysop uses (the console's socket, state and listing, the status bar,
// the page alerts and their cool-down), so that a board of several nodes
// sees each door under one number everywhere.
//
// It is, in this order: the node the host names (PORTICO_NODE, through
// platform::HostNode); the drop file's node, where the file holds one
// (PCBOARD.SYS of PCBoard 14/15, DOOR.SYS, DOOR32.SYS); the digit of a
// DORINFOn.DEF's name, n from 1 to 9, as RBBS-PC numbers its nodes; else
// 1. A node of 0 or less from a drop file counts as none. Beyond node 9
// hosts disagree on the name (DORINFOA.DEF is node 10 for one and 11 for
// another), so those names give 1, as do CALLINFO.BBS and PCBoard 12's
// file, which name no node.
//
// DoorState.NodeNumber keeps what the drop file's reader set: doors read it
// and the write-back writes it, so it never changes here.
#ifndef PORTICO_KIT_STARTUP_DOOR_NODE_H_
#define PORTICO_KIT_STARTUP_DOOR_NODE_H_

#include <string_view>

namespace kit {

// The door's node, from the machine's host node and door state.
int DoorNode();

// n for a path whose file name is DORINFOn.DEF (any letter case, n 1 to 9,
// after a '\', '/' or ':'); 0 for any other.
int DorInfoNameNode(std::string_view path);

}  // namespace kit

#endif  // PORTICO_KIT_STARTUP_DOOR_NODE_H_
