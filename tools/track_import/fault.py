"""The one error the importer reports: bad input, with a message that names
the file (or the option) at fault. main() prints it and exits 1."""


class ImportFault(Exception):
    pass
