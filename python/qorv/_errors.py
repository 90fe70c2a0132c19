"""qorv.Error: a computation stopped where a program would have stopped."""


class Error(RuntimeError):
    """A stop of a computation: ``message`` is the text the program prints and ``status``
    the exit status it ends with (1 a value or file that cannot be used, -1 a parameter
    value, 2 crystal geometry, 64 a bad option, 80 a damaged measured file, 999 and 1000
    a reflection that cannot be used)."""

    def __init__(self, message, status=1):
        super().__init__(message, status)
        self.message = message
        self.status = status

    def __str__(self):
        text = " ".join(line.strip() for line in self.message.strip().splitlines() if line.strip())
        return f"{text} (status {self.status})"
