// The two deletion lists of files the driver makes for its children, and the
// response files it writes for them.
#pragma once

// One name on a deletion list; new names go to the front.
struct queued_temp_file {
  const char *name;
  queued_temp_file *next;
};

// Temporary files: deleted whenever the driver ends (a member of the
// compilation's state, main.h).
extern queued_temp_file *&always_delete_queue;
// Outputs of commands: deleted only when the driver fails.
extern queued_temp_file *&failure_delete_queue;

// Puts a copy of NAME on the always-delete list and/or the failure-delete
// list; a list that already holds an equal name is left as it is.
void queue_temp_file(const char *name, bool delete_always, bool delete_on_failure);
// Makes a new temporary file (create_temp_file) and queues its name as
// queue_temp_file does, with the termination signals held in between, so
// that the file never exists unknown to the handler.  The caller owns the
// returned name.
char *create_queued_temp_file(const char *suffix, bool delete_always, bool delete_on_failure);
// Takes NAME off the always-delete list (a file the user is to keep).  Its
// node stays allocated: the signal handler may be walking the list.
void unqueue_temp_file(const char *name);
// Deletes every regular file of the always-delete list and empties it.
void remove_temp_files();
// Deletes every regular file of the failure-delete list and empties it.
void delete_failure_queue();
// Empties the failure-delete list without deleting anything (the outputs of
// a step that succeeded are kept).
void clear_failure_queue();

// Arguments of the command being built go to the response-file vector from
// now on; a second open is fatal ("cannot open nested response file").
void open_response_file();
// Ends the response-file group: when it collected arguments, writes them to
// a file (named after the dump base under -save-temps, else a temporary
// file, queued for deletion) and adds "@FILE", a heap text, to the command.
void write_response_file();
