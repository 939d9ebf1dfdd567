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
ED25519key: int
ECDSAkey: int
errPasswordTooShort: int
errCreateFile: int
errInvalidKeyType: int
errWriteKey: int
errGenerateKey: int
errOpenKeyFile: int
errImportKey: int
errUnknownKeyFormat: int
errKeysNotLoaded: int
errPublicKeyOnly: int
errImportXml: int
errNoFormForType: int
errKdfWorkLimit: int
errUnknownOutputFormat: int
errMalformedSignature: int
errSignatureNamespace: int
errSignatureAlgorithm: int
errMalformedCertificate: int
errCertificateRequest: int
errCodePage: int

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


class IKeys2(Dispatch):
    """IKeys2 Interface"""

    def BitCount(self, KeyType: int) -> int:
        """Determines number of bits in the key."""

    def BubbleBabble(self, KeyType: int) -> str:
        """Returns BubbleBabble printout of the key, as string expression."""

    def CertificateCheck(self, Line: str | bytes, CAPublicKey: Any = ...) -> bool:
        """Checks an OpenSSH certificate's signature."""

    def CertificateInfo(self, Line: str | bytes) -> str:
        """Describes an OpenSSH certificate as ssh-keygen -L does."""

    def Certify(self, CAKeyType: int, PublicKey: str | bytes, Identity: str | bytes, Principals: str | bytes, ValidAfter: str | bytes, ValidBefore: str | bytes, CertType: str | bytes, Serial: Any = ..., Options: Any = ...) -> str:
        """Signs a public key as an OpenSSH certificate and returns its line."""

    def Comment(self, KeyType: int) -> str:
        """Holds the comment of the key.

        A property: set it with set_Comment(arguments..., value).
        """

    def FingerPrint(self, KeyType: int, DigestType: Any = ...) -> str:
        """Returns fingerprint of the private key, as string expression."""

    def FingerPrintData(self, KeyType: int, DigestType: Any = ...) -> Any:
        """Returns fingerprint of the private key, as byte array."""

    def Fingerprint(self, KeyType: int, Digest: Any = ...) -> str:
        """Returns fingerprint of the key as ssh-keygen prints it: sha256, md5 or sha1."""

    def FromXmlString(self, XmlKey: str | bytes) -> None:
        """Reconstructs an RSA/DSA key from an XML string."""

    def Generate(self, KeyType: int, BitCount: Any = ...) -> None:
        """Generate new pair of keys."""

    def HasKey(self, KeyType: int) -> bool:
        """Tells whether the slot holds a key."""

    @property
    def KdfWorkLimit(self) -> int:
        """Holds the key derivation work one load may spend.

        A property: assign it to set it.
        """

    def KeyTypeName(self, KeyType: int) -> str:
        """Returns the SSH name of the key's type."""

    def Load(self, Filename: str | bytes | PathLike[str], Password: Any = ...) -> None:
        """Loads key from the file."""

    def LoadKey(self, Filename: str | bytes | PathLike[str], Password: Any = ...) -> int:
        """Loads key from the file and returns the type of the slot it filled."""

    def PrivateKey(self, KeyType: int) -> str:
        """Holds private key.

        A property: set it with set_PrivateKey(arguments..., value).
        """

    def PrivateKeyData(self, KeyType: int) -> bytes:
        """Holds private key - as byte array.

        A property: set it with set_PrivateKeyData(arguments..., value).
        """

    def PrivateKeyText(self, KeyType: int, Format: str | bytes, Password: Any = ...) -> str:
        """Returns private key as the text SaveAs writes."""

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

    def SaveAs(self, KeyType: int, Filename: str | bytes | PathLike[str], Format: str | bytes, Password: Any = ...) -> None:
        """Saves private key to the file in a format: openssh, ppk, ppk2, pkcs8 or pem."""

    def Sign(self, KeyType: int, Data: Any, Namespace: str | bytes, HashAlg: Any = ...) -> str:
        """Signs data and returns an armored SSH signature."""

    def ToXmlString(self, KeyType: int, IncludePrivate: bool) -> str:
        """Creates and returns an XML string representation of the current RSA/DSA key."""

    def Verify(self, Signature: str | bytes, Data: Any, Namespace: str | bytes, PublicKey: Any = ...) -> bool:
        """Verifies an armored SSH signature of data."""

    @property
    def Version(self) -> str:
        """Holds version information."""

    def set_Comment(self, KeyType: int, value: str | bytes) -> None:
        """Holds the comment of the key.

        The property put: the arguments of the get, then the new value.
        """

    def set_KdfWorkLimit(self, value: int) -> None:
        """Holds the key derivation work one load may spend.

        The property put: the arguments of the get, then the new value.
        """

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
def CreateObject(progid: Literal["Halvenor.Keys.2"], clsctx: int = ...) -> IKeys2: ...
@overload
def CreateObject(progid: str, clsctx: int = ...) -> Dispatch: ...
def to_bytes(text: str) -> bytes: ...
def live_counts() -> tuple[int, int]: ...
def type_library_constants() -> dict[str, int]: ...
