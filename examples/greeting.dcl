// greeting.dcl: a small dialog that greets the user.
/* It shows where the files go, a note that keeps its
   line break, and a single OK button. */
greeting : dialog {
    label = "Hello";                    // the title bar
    : text {
        key   = "folder";
        label = "Files go to C:\\temp\\";
    }
    : text {
        key   = "note";
        label = "This note keeps
its line break";
    }
    ok_only;                            /* one button is enough */
}
