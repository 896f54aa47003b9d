# Reads the log of `R CMD check` (00check.log) and judges it: every check
# must end OK, except
#   - a WARNING whose only lines say that a package repository cannot be
#     reached (on a machine without network), and
#   - the NOTE of "checking compiled code" when every finding it reports is
#     std::cout: the module's progress and diagnostic lines go to the
#     process's standard output by design. Any other finding there (an entry
#     point that may terminate R, a non-API call) fails.
# Prints the log's status line and each check that fails; exits 1 on any.
args <- commandArgs(trailingOnly = TRUE)
lines <- readLines(args[1], warn = FALSE)
status <- grep("^Status:", lines, value = TRUE)
if (!length(status)) {
  cat("R CMD check did not finish: no status line in", args[1], "\n")
  quit(status = 1)
}

# A check's section runs from its "* checking ..." line to the next "* " line;
# its verdict ends the first line or stands on a later line of its own.
sections <- split(lines, cumsum(grepl("^\\* ", lines)))
verdictre <- "^(\\* .*\\.\\.\\.)? ?(OK|NOTE|WARNING|ERROR)$"
repository <- "unable to access index for repository|cannot open URL|^\\s*$"
bad <- character()
for (s in sections) {
  at <- grep(verdictre, s)
  if (!length(at)) next
  verdict <- sub(verdictre, "\\2", s[at[1]])
  if (verdict == "OK") next
  body <- s[-c(1, at[1])]
  found <- grep("Found", body, value = TRUE)
  allowed <- (verdict == "WARNING" && all(grepl(repository, body))) ||
    (verdict == "NOTE" && grepl("^\\* checking compiled code", s[1]) && length(found) > 0 &&
       all(grepl("_ZSt4cout", found)))
  if (allowed) {
    cat(s[1], if (!grepl(verdictre, s[1])) paste("...", verdict), "(accepted)\n")
  } else {
    bad <- c(bad, s)
  }
}
cat(status, "\n")
if (length(bad)) {
  cat("Checks that fail:\n")
  writeLines(bad)
  quit(status = 1)
}
