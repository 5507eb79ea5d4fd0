<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="pt_BR">
<context>
    <name>TF_PesquisaBase</name>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="102"/>
        <source>Pesquisa </source>
        <translation>Search </translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="103"/>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="104"/>
        <source>&amp;Cancela</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="105"/>
        <source>&amp;Maiúsculas</source>
        <translation>&amp;Upper case</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="106"/>
        <source>Mi&amp;núsculas</source>
        <translation>&amp;Lower case</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="107"/>
        <source>&amp;Idêntico</source>
        <translation>&amp;Exact</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="108"/>
        <source>Campo</source>
        <translation>Field</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="109"/>
        <source>Operador</source>
        <translation>Operator</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="110"/>
        <source>Cancela</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="111"/>
        <source>Localizar</source>
        <translation>Find</translation>
    </message>
</context>
<context>
    <name>TF_PesquisaGlobal</name>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal.cpp" line="56"/>
        <source>&amp;Pesquisar</source>
        <translation>&amp;Search</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal.cpp" line="57"/>
        <source>Conteúdo</source>
        <translation>Contains</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal.cpp" line="58"/>
        <source>Iniciado por</source>
        <translation>Starting with</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal.cpp" line="59"/>
        <source>Finalizado por</source>
        <translation>Ending with</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal.cpp" line="182"/>
        <source>Erro no filtro!</source>
        <translation>Filter error!</translation>
    </message>
</context>
<context>
    <name>TF_PesquisaGlobal2</name>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal2.cpp" line="45"/>
        <source>&amp;Pesquisar</source>
        <translation>&amp;Search</translation>
    </message>
</context>
<context>
    <name>TF_PesquisaGlobal5</name>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal5.cpp" line="44"/>
        <source>&amp;Localizar</source>
        <translation>&amp;Find</translation>
    </message>
</context>
<context>
    <name>TF_PesquisaGlobal5Report</name>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal5Report.cpp" line="88"/>
        <source>&amp;Localizar</source>
        <translation>&amp;Find</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal5Report.cpp" line="89"/>
        <source>Ativos</source>
        <translation>Active</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal5Report.cpp" line="90"/>
        <source>Inativos</source>
        <translation>Inactive</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal5Report.cpp" line="91"/>
        <source>Selecionar Todos</source>
        <translation>Select All</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal5Report.cpp" line="92"/>
        <source>Desmarcar Todos</source>
        <translation>Unselect All</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal5Report.cpp" line="93"/>
        <source>Inverter Seleção</source>
        <translation>Invert Selection</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal5Report.cpp" line="228"/>
        <source>Informe uma das situações, &quot;Ativo&quot; ou &quot;Inativo&quot; !</source>
        <translation>Choose one of the states, &quot;Active&quot; or &quot;Inactive&quot;!</translation>
    </message>
</context>
<context>
    <name>TF_Preview</name>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="56"/>
        <source>Largura da Página</source>
        <translation>Page Width</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="56"/>
        <source>Página Inteira</source>
        <translation>Whole Page</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="56"/>
        <source>Tamanho Normal</source>
        <translation>Normal Size</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="166"/>
        <source>Visualização</source>
        <translation>Preview</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="167"/>
        <source>&amp;Sair</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="168"/>
        <source>Fechar a janela</source>
        <translation>Close the window</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="169"/>
        <source>&amp;Imprime</source>
        <translation>&amp;Print</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="170"/>
        <source>Imprimir o relatório</source>
        <translation>Print the report</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="171"/>
        <source>Primeira página</source>
        <translation>First page</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="172"/>
        <source>Página anterior</source>
        <translation>Previous page</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="173"/>
        <source>Próxima página</source>
        <translation>Next page</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="174"/>
        <source>Última página</source>
        <translation>Last page</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="175"/>
        <source>Paginação</source>
        <translation>Page</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="176"/>
        <source>Ir para a página ...</source>
        <translation>Go to page ...</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="177"/>
        <location filename="../src/dialogs/U_Preview.cpp" line="184"/>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="182"/>
        <source>Imprime</source>
        <translation>Print</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="183"/>
        <source>Ir para página ...</source>
        <translation>Go to page ...</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="185"/>
        <source>Sair</source>
        <translation>Exit</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="339"/>
        <source>Página %1 de %2</source>
        <translation>Page %1 of %2</translation>
    </message>
</context>
<context>
    <name>TF_ProducaoAutomatizada</name>
    <message>
        <source>Painel do operador</source>
        <translation>Operator panel</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="392"/>
        <source>Linha de Produção</source>
        <translation>Production Line</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="393"/>
        <source>Data de Produção</source>
        <translation>Production Date</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="394"/>
        <source>Estação de Trabalho</source>
        <translation>Workstation</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="395"/>
        <source>Atualizar registros</source>
        <translation>Refresh records</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="396"/>
        <source>Imprimir tabela de erros</source>
        <translation>Print error table</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="399"/>
        <source>Legendas:</source>
        <translation>Legend:</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="400"/>
        <source>Erros gerais</source>
        <translation>General errors</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="401"/>
        <source>Caixa já utilizada</source>
        <translation>Box already used</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="402"/>
        <source>Monitorar</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="403"/>
        <source>Registro</source>
        <translation>Record</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="403"/>
        <source>Serial</source>
        <translation>Serial</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="403"/>
        <source>Produto</source>
        <translation>Product</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="403"/>
        <source>Descrição</source>
        <translation>Description</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="404"/>
        <source>Peso Bruto</source>
        <translation>Gross Weight</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="404"/>
        <source>Tara</source>
        <translation>Tare</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="404"/>
        <source>Peso Liquido</source>
        <translation>Net Weight</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="404"/>
        <source>Qtd</source>
        <translation>Qty</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="405"/>
        <source>OP</source>
        <translation>PO</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="405"/>
        <source>Número</source>
        <translation>Number</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="405"/>
        <source>Mensagem</source>
        <translation>Message</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="409"/>
        <source>Produção Automática - Asuan</source>
        <translation>Automated Production - Asuan</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="410"/>
        <source>Produção Automática - Conexão Balança/Leitor Serial</source>
        <translation>Automated Production - Scale/Serial Reader Connection</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="412"/>
        <source>Produção Automática</source>
        <translation>Automated Production</translation>
    </message>
</context>
<context>
    <name>TModeloEquipamentos</name>
    <message>
        <source>Esteira</source>
        <translation>Conveyor</translation>
    </message>
    <message>
        <source>Leitor</source>
        <translation>Reader</translation>
    </message>
    <message>
        <source>Balança</source>
        <translation>Scale</translation>
    </message>
    <message>
        <source>CLP</source>
        <translation>PLC</translation>
    </message>
    <message>
        <source>Impressora</source>
        <translation>Printer</translation>
    </message>
    <message>
        <source>Não usado</source>
        <translation>Not used</translation>
    </message>
    <message>
        <source>Aguardando</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>Conectado</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Perdido</source>
        <translation>Lost</translation>
    </message>
    <message>
        <source>Reconectando</source>
        <translation>Reconnecting</translation>
    </message>
    <message>
        <source>Reconectando, próxima tentativa em %1 s</source>
        <translation>Reconnecting, next attempt in %1 s</translation>
    </message>
    <message>
        <source>Equipamento</source>
        <translation>Equipment</translation>
    </message>
    <message>
        <source>Estado</source>
        <translation>State</translation>
    </message>
    <message>
        <source>Desde</source>
        <translation>Since</translation>
    </message>
    <message>
        <source>Última mensagem</source>
        <translation>Last message</translation>
    </message>
    <message>
        <source>Mensagens</source>
        <translation>Messages</translation>
    </message>
    <message>
        <source>Falhas</source>
        <translation>Failures</translation>
    </message>
</context>
<context>
    <name>TModeloRecusas</name>
    <message>
        <source>Código</source>
        <translation>Code</translation>
    </message>
    <message>
        <source>Descrição</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>Caixas</source>
        <translation>Boxes</translation>
    </message>
</context>
<context>
    <name>TModeloUltimaEtiqueta</name>
    <message>
        <source>Caixa</source>
        <translation>Box</translation>
    </message>
    <message>
        <source>Produto</source>
        <translation>Product</translation>
    </message>
    <message>
        <source>Peso líquido</source>
        <translation>Net weight</translation>
    </message>
    <message>
        <source>Produção</source>
        <translation>Production</translation>
    </message>
    <message>
        <source>Validade</source>
        <translation>Expiry</translation>
    </message>
    <message>
        <source>Lote</source>
        <translation>Lot</translation>
    </message>
    <message>
        <source>Impressora</source>
        <translation>Printer</translation>
    </message>
    <message>
        <source>Enviada em</source>
        <translation>Sent at</translation>
    </message>
    <message>
        <source>Situação</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Campo</source>
        <translation>Field</translation>
    </message>
    <message>
        <source>Valor</source>
        <translation>Value</translation>
    </message>
</context>
<context>
    <name>TPainelOperador</name>
    <message>
        <source>Equipamentos</source>
        <translation>Equipment</translation>
    </message>
    <message>
        <source>Caixas do dia</source>
        <translation>Today's boxes</translation>
    </message>
    <message>
        <source>Última etiqueta</source>
        <translation>Last label</translation>
    </message>
    <message>
        <source>Gravadas</source>
        <translation>Recorded</translation>
    </message>
    <message>
        <source>Recusadas</source>
        <translation>Refused</translation>
    </message>
    <message>
        <source>Caixas por hora</source>
        <translation>Boxes per hour</translation>
    </message>
    <message>
        <source>Clique em um código para ver só as suas caixas na grade.</source>
        <translation>Click a code to show only its boxes in the grid.</translation>
    </message>
    <message>
        <source>Grade filtrada: %1 (clique de novo para ver todas)</source>
        <translation>Grid filtered: %1 (click again to show all)</translation>
    </message>
    <message>
        <source>porta %1</source>
        <translation>port %1</translation>
    </message>
    <message>
        <source>Impressa</source>
        <translation>Printed</translation>
    </message>
    <message>
        <source>Falhou: %1</source>
        <translation>Failed: %1</translation>
    </message>
</context>
</TS>
