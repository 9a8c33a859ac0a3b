/* Stand-in for the LTO linker plugin. The link-time optimiser does not exist on this
   machine, so the plugin registers no handlers: tools that load it (the linker, ar, nm)
   then treat every object as an ordinary one. */
int onload(void *transfer_vector);

int onload(void *transfer_vector) {
  (void)transfer_vector;
  return 0;
}
