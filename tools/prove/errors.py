# SPDX-License-Identifier: MIT
"""The prover's one error: what it cannot read or does not know."""


class ProverError(Exception):
    """Something the prover does not know: never a pass."""
