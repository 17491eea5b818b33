/* export.dcl: options for exporting a drawing.
 * Two boxes, then the standard OK and Cancel buttons. */
export_options : dialog {
    label = "Export";
    initial_focus = "folder";
    : boxed_column {
        label = "Target";
        : edit_box {
            key        = "folder";
            label      = "Folder:";
            edit_width = 30;
            value      = "D:\\export\\drawings\\";   // the default folder
        }
        : toggle {
            key   = "overwrite";
            label = "Overwrite existing files";
        }
    }
    : boxed_radio_row {
        label = "Format";
        : radio_button { key = "format_a"; label = "Plain"; value = "1"; }
        : radio_button { key = "format_b"; label = "Packed"; }  // off at first
    }
    ok_cancel;
}
