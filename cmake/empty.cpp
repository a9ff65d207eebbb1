// Placeholder source: tgwhttp.so is made of the whole tgwcore archive.
