// Every text the tools print, byte for byte. Each message begins with its
// own line break and ends without one; a run that ends on one prints the
// closing line break after it.
#pragma once

namespace message {

inline constexpr char usageHead[] = "\nInvalid command line syntax. Proper syntax is:";
inline constexpr char usageLine[] = "\n\n  %s input_file_spec new_file_extension\n";
inline constexpr char bannerTitle[] = "\n%s Macro Builder                          Ver. %s";
inline constexpr char bannerNotice[] = "\nslim, a compactor for DCL and LISP sources, free software under the MIT License";
inline constexpr char lineBreak[] = "\n";
// %s: the language's example of a quoted file spec (compact/language.h).
inline constexpr char moreThanTwoArguments[] = "\nError - More than two arguments: quote the file spec, as in %s";
inline constexpr char extensionHoldsSlash[] = "\nError - The extension '%s' holds a '/'.";
// On Windows a backslash and a drive's colon lead elsewhere as well.
inline constexpr char extensionHoldsBackslash[] = "\nError - The extension '%s' holds a '\\'.";
inline constexpr char extensionHoldsColon[] = "\nError - The extension '%s' holds a ':'.";
// What Windows holds in no name, or drops from the end of one.
inline constexpr char extensionHoldsByte[] = "\nError - The extension '%s' holds a '%c'.";
inline constexpr char extensionEndsInDotOrBlank[] =
    "\nError - The extension '%s' ends in a dot or a blank, which Windows drops from names.";
inline constexpr char extensionEmpty[] = "\nError - The extension is empty.";
// The command line's options. %s after "Unknown option" is the option as
// given; the command name follows where another %s stands.
inline constexpr char unknownOption[] =
    "\nError - Unknown option '%s': %s --help lists the options; put -- before a file spec that begins with '-'.";
inline constexpr char optionNeedsValue[] = "\nError - Option '%s' needs a value.";
inline constexpr char wrongOperands[] =
    "\nError - A file spec and an extension are needed (or - alone); %s --help shows how.";
inline constexpr char cantMakeOutputFolder[] = "\nError - can't make the output folder '%s'.";
inline constexpr char cantReadStandardInput[] = "\n  Error, can't read standard input.";
inline constexpr char cantWriteStandardOutput[] = "\n  Error, can't write standard output.";
// --version: the command, the version, then the banner's notice line.
inline constexpr char versionLine[] = "%s (slim) %s";
// --help: the usage lines, what the tool does, one line per option, the
// quoting note, the examples, the exit statuses, the manual. %s is the
// command; the language's own texts come from its description
// (compact/language.h).
inline constexpr char helpUsage[] = "Usage: %s [OPTION]... FILESPEC EXTENSION\n"
                                    "  or:  %s [OPTION]... -\n";
inline constexpr char helpOption[] = "  %-22s%s\n";
inline constexpr char helpOptionsEnd[] = "  %-22send the options, before a FILESPEC that begins with -\n";
inline constexpr char helpOutputDirectory[] = "write the copies into DIR, made if missing";
inline constexpr char helpRecursive[] = "search the folders below FILESPEC's folder too";
inline constexpr char helpQuiet[] = "print nothing but errors, on standard error";
inline constexpr char helpHelp[] = "show this help and exit";
inline constexpr char helpVersion[] = "show the version and exit";
inline constexpr char helpQuoting[] = "\nQuote FILESPEC, so that the tool and not the shell expands it:\n"
                                      "  %s\n";
inline constexpr char helpEnd[] = "\nExit status: 0 after a run, also when files were skipped for their names;\n"
                                  "1 after an error that ends the run, when no file matches, when a\n"
                                  "folder holds more than 500 matches or can't be read, or when a copy\n"
                                  "did not verify.\n"
                                  "\nThe manual: man %s\n";
inline constexpr char noFiles[] = "\nNo files were found matching file spec.";
inline constexpr char sameName[] = "\nError - Input and output files cannot have the same name.";
inline constexpr char nameTooLong[] = "\nError - File name too long, '%s' skipped.";
inline constexpr char outputNameTooLong[] = "\nError - Output file name too long, '%s' skipped.";
inline constexpr char anotherName[] = "\nError - Output file '%s' is another name of '%s', '%s' skipped.";
inline constexpr char wouldOverwrite[] = "\nError - Output file '%s' would overwrite a file of this run, '%s' skipped.";
inline constexpr char tooManyFiles[] = "\nError - More than 500 files match the file spec, only the first 500 were processed.";
inline constexpr char cantReadDirectory[] = "\nError - can't read the directory of '%s'.";
inline constexpr char compressing[] = "\nCompressing %s to %s ";
inline constexpr char cantOpenOutput[] = "\n  Error, can't open '%s' for output.";
inline constexpr char cantOpenInput[] = "\n  Error, can't open '%s' for input.";
inline constexpr char cantWrite[] = "\n  Error, can't write '%s'.";
inline constexpr char cantRead[] = "\n  Error, can't read '%s'.";
inline constexpr char outOfMemory[] = "\nError - insufficient memory (%f), execution terminated.";
inline constexpr char percentSign[] = "%";
inline constexpr char progressFigure[] = "%3.0f";
inline constexpr char reduction[] = ", reduced by %3.1f%%.";
// With --verify the report waits for the check, then ends one of two ways.
inline constexpr char reductionOpen[] = ", reduced by %3.1f%%";
inline constexpr char reportEnd[] = ".";
inline constexpr char reportEndVerified[] = ", verified.";
inline constexpr char copyDiffers[] = "\n  Error, the copy of '%s' does not read as its source: line %u, '%s' became '%s'.";
inline constexpr char endsInString[] = "\n  Error, '%s' ends inside a string opened on line %u.";
inline constexpr char endsInComment[] = "\n  Error, '%s' ends inside a comment opened on line %u.";
inline constexpr char helpVerify[] = "keep each copy only if it reads as its source";

} // namespace message
