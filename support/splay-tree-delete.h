// Deletion of every node of a keyed splay tree without recursion.
#pragma once

#include <initializer_list>

// NODE has the members key, value, left, right and link (a NODE *).  The key
// and value deleters may be null; FREE_NODE releases one node.  The root's key
// and value go to the deleters first; then, level by level, the children of
// every pending node go to the deleters and are threaded onto the next
// level's list through their link word, and the node itself is freed.
template <typename Node, typename Key, typename Value, typename FreeNode>
void splay_tree_delete_nodes(Node *root, void (*delete_key)(Key), void (*delete_value)(Value),
                             FreeNode free_node) {
  if (root == nullptr)
    return;
  if (delete_key)
    delete_key(root->key);
  if (delete_value)
    delete_value(root->value);
  root->link = nullptr;
  Node *pending = root;
  while (pending) {
    Node *active = pending;
    pending = nullptr;
    while (active) {
      Node *node = active;
      for (Node *child : {node->left, node->right}) {
        if (child == nullptr)
          continue;
        if (delete_key)
          delete_key(child->key);
        if (delete_value)
          delete_value(child->value);
        child->link = pending;
        pending = child;
      }
      active = node->link;
      free_node(node);
    }
  }
}
