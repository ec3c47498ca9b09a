"""identity (in progress)."""


def setup(app, state):
    pass
