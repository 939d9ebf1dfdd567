"""Type hints of the hvnkeys package (written by python3 -m hvnkeys._stub; do not edit)."""

from os import PathLike
from typing import Any, Literal, overload

__version__: str

class _MissingType: ...

Missing: _MissingType

class KeysError(Exception):
    status: int
    code: int
    description: str
    source: str
    helpfile: str
    helpcontext: int
    member: str | None
    argument: int | None

class KeysFileNotFoundError(KeysError, FileNotFoundError): ...
class KeysTypeError(KeysError, TypeError): ...
class KeysAttributeError(KeysError, AttributeError): ...

class Dispatch:
    def __new__(cls, obj: str | Dispatch, clsctx: int = ...) -> Dispatch: ...
    def __getattr__(self, name: str) -> Any: ...

RSAkey: int
DSAkey: int

class IKeys(Dispatch):
    """IKeys Interface"""

    def BitCount(self, KeyType: int) -> int:
        """Determines number of bits in the key."""

    def BubbleBabble(self, KeyType: int) -> str:
        """Returns BubbleBabble printout of the key, as string expression."""

    def FingerPrint(self, KeyType: int, DigestType: Any = ...) -> str:
        """Returns fingerprint of the private key, as string expression."""

    def FingerPrintData(self, KeyType: int, DigestType: Any = ...) -> Any:
        """Returns fingerprint of the private key, as byte array."""

    def FromXmlString(self, XmlKey: str | bytes) -> None:
        """Reconstructs an RSA/DSA key from an XML string."""

    def Generate(self, KeyType: int, BitCount: Any = ...) -> None:
        """Generate new pair of keys."""

    def Load(self, Filename: str | bytes | PathLike[str], Password: Any = ...) -> None:
        """Loads key from the file."""

    def PrivateKey(self, KeyType: int) -> str:
        """Holds private key.

        A property: set it with set_PrivateKey(arguments..., value).
        """

    def PrivateKeyData(self, KeyType: int) -> bytes:
        """Holds private key - as byte array.

        A property: set it with set_PrivateKeyData(arguments..., value).
        """

    def PublicKey(self, KeyType: int) -> str:
        """Returns public key."""

    def PublicKeyData(self, KeyType: int) -> bytes:
        """Returns public key  - as byte array."""

    def PublicKeyLoad(self, Filename: str | bytes | PathLike[str]) -> None:
        """Loads public key from the file."""

    def PublicKeyOpenSSH(self, KeyType: int) -> str:
        """Returns public key in OpenSSH format"""

    @property
    def PublicKeyRSA1(self) -> str:
        """Returns public key in SSH1 RSA format."""

    def PublicKeySSH(self, KeyType: int) -> str:
        """Returns public key in SSH format"""

    def PublicKeySave(self, KeyType: int, Filename: str | bytes | PathLike[str]) -> None:
        """Saves public key a the file."""

    def Save(self, KeyType: int, Filename: str | bytes | PathLike[str], Password: Any = ...) -> None:
        """Saves key to the file."""

    def ToXmlString(self, KeyType: int, IncludePrivate: bool) -> str:
        """Creates and returns an XML string representation of the current RSA/DSA key."""

    @property
    def Version(self) -> str:
        """Holds version information."""

    def set_PrivateKey(self, KeyType: int, value: str | bytes) -> None:
        """Holds private key.

        The property put: the arguments of the get, then the new value.
        """

    def set_PrivateKeyData(self, KeyType: int, value: bytes | bytearray | memoryview) -> None:
        """Holds private key - as byte array.

        The property put: the arguments of the get, then the new value.
        """


@overload
def CreateObject(progid: Literal["Halvenor.Keys", "Halvenor.Keys.1"], clsctx: int = ...) -> IKeys: ...
@overload
def CreateObject(progid: str, clsctx: int = ...) -> Dispatch: ...
def to_bytes(text: str) -> bytes: ...
def live_counts() -> tuple[int, int]: ...
def type_library_constants() -> dict[str, int]: ...
